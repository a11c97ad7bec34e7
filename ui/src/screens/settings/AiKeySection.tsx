import { Eye, EyeOff, Sparkles } from 'lucide-react';
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import type { GroqStatus } from '../../bridge/commands';
import { onAiKeyStatusChanged } from '../../shared/aiKeyStatus';
import { hostMessage } from '../../shared/hostMessage';
import { formatDateTime } from '../../shared/localeFormat';
import { openOutside } from '../../shared/openOutside';
import { mapAiError } from '../../shared/ai/mapAiError';

export const GROQ_KEYS_PAGE = 'https://console.groq.com/keys';
const KEY_PREFIX = 'gsk_';
const NOT_CONFIGURED: GroqStatus = { configured: false };

/**
 * The badge of a stored key by the service's last verdict: only a key the
 * service accepted reads "Conectado"; a refused one says so, and one never
 * tested since it was saved reads as not checked.
 */
export function keyBadge(status: GroqStatus): { kind: string; key: string } {
  if (!status.configured) return { kind: 'missing', key: 'ai.notConfigured' };
  if (status.last_ok === true) return { kind: 'ready', key: 'ai.connected' };
  if (status.last_ok === false) return { kind: 'attention', key: 'ai.rejected' };
  return { kind: 'update', key: 'ai.untested' };
}

export function AiKeySection() {
  const { t, i18n } = useTranslation();
  const [status, setStatus] = useState<GroqStatus>(NOT_CONFIGURED);
  const [panel, setPanel] = useState(false);
  const [key, setKey] = useState('');
  const [reveal, setReveal] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');

  const refresh = useCallback(async () => {
    try {
      setStatus((await invoke('get_groq_status')) ?? NOT_CONFIGURED);
    } catch {
      setStatus(NOT_CONFIGURED);
    }
  }, []);
  useEffect(() => {
    void refresh();
    return onAiKeyStatusChanged(() => void refresh());
  }, [refresh]);

  const run = async (fn: () => Promise<void>) => {
    setWorking(true);
    setError('');
    setNotice('');
    try {
      await fn();
    } finally {
      setWorking(false);
    }
  };
  // A refused test records the refusal: the card reads the status again.
  const test = async (before: string) => {
    try {
      setStatus(await invoke('test_groq_connection'));
      setNotice([before, t('ai.testPassed')].filter(Boolean).join(' '));
    } catch (err) {
      setError(mapAiError(err, t));
      await refresh();
    }
  };
  const save = () =>
    run(async () => {
      try {
        setStatus(await invoke('save_groq_key', { apiKey: key }));
        setKey('');
        setPanel(false);
        setNotice(t('ai.keySaved'));
      } catch (err) {
        setError(hostMessage(err));
      }
    });
  // Testing a typed key saves it first (the panel stays open) and says so.
  const testTyped = () =>
    run(async () => {
      try {
        setStatus(await invoke('save_groq_key', { apiKey: key }));
      } catch (err) {
        setError(hostMessage(err));
        return;
      }
      setKey('');
      setNotice(t('ai.keySaved'));
      await test(t('ai.keySaved'));
    });
  const testStored = () => run(() => test(''));
  const disconnect = async () => {
    setWorking(true);
    setNotice('');
    try {
      await invoke('delete_groq_key');
    } catch {
      /* the status below tells what is stored */
    }
    await refresh();
    setWorking(false);
  };

  const blank = key.trim() === '';
  const badge = keyBadge(status);
  const messages = (
    <>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      {notice && <div className="alert alert--success" role="status">{notice}</div>}
    </>
  );
  return (
    <div className="stack">
      <div className="ai-card stack">
        <div className="row">
          <Sparkles size={18} aria-hidden="true" />
          <h2>{t('ai.title')}</h2>
        </div>
        <p className="muted">{t('ai.subtitle')}</p>
        <div className="row">
          <span className={`comp-badge comp-badge--${badge.kind}`}>{t(badge.key)}</span>
          {status.configured && status.masked_key && <span className="muted ai-card__masked">{status.masked_key}</span>}
          {status.configured && status.last_validated_at ? (
            <span className="muted">{`${t('ai.lastCheck')}: ${formatDateTime(status.last_validated_at, i18n.language)}`}</span>
          ) : null}
        </div>
        {!panel && messages}
        <div className="row">
          {status.configured ? (
            <>
              <button type="button" className="btn btn-secondary" disabled={working} onClick={() => void testStored()}>{t('ai.test')}</button>
              <button type="button" className="btn btn-secondary" onClick={() => { setPanel(true); setError(''); setNotice(''); }}>{t('ai.change')}</button>
              <button type="button" className="btn btn-ghost" disabled={working} onClick={() => void disconnect()}>{t('ai.disconnect')}</button>
            </>
          ) : (
            <button type="button" className="btn btn-primary" onClick={() => { setPanel(true); setError(''); setNotice(''); }}>{t('ai.connect')}</button>
          )}
        </div>
      </div>
      {panel && (
        <div className="ai-dialog panel stack">
          <h3>{t('ai.dialogTitle')}</h3>
          <div className="form-field">
            <label htmlFor="ai-key">{t('ai.keyLabel')}</label>
            <div className="ai-key-row">
              <input
                id="ai-key"
                className="input"
                type={reveal ? 'text' : 'password'}
                autoComplete="off"
                placeholder={`${KEY_PREFIX}…`}
                value={key}
                onChange={(e) => setKey(e.target.value)}
                style={{ flex: 1 }}
              />
              <button type="button" className="icon-btn" aria-label="toggle" onClick={() => setReveal(!reveal)}>
                {reveal ? <EyeOff size={16} aria-hidden="true" /> : <Eye size={16} aria-hidden="true" />}
              </button>
            </div>
          </div>
          {messages}
          <a href={GROQ_KEYS_PAGE} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); void openOutside(GROQ_KEYS_PAGE); }}>
            {t('ai.howTo')}
          </a>
          <div className="row">
            <button type="button" className="btn btn-secondary" disabled={working || blank} onClick={() => void testTyped()}>{t('ai.test')}</button>
            <button type="button" className="btn btn-primary" disabled={working || blank} onClick={() => void save()}>{t('ai.save')}</button>
            <button type="button" className="btn btn-ghost" onClick={() => { setPanel(false); setKey(''); setError(''); setNotice(''); }}>{t('app.cancel')}</button>
          </div>
        </div>
      )}
    </div>
  );
}
