import { Eye, EyeOff, Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../bridge/bridge';
import { openOutside } from '../../shared/openOutside';
import type { GroqStatus } from '../../bridge/commands';

export const GROQ_KEYS_PAGE = 'https://console.groq.com/keys';
const KEY_PREFIX = 'gsk_';
const NOT_CONFIGURED: GroqStatus = { configured: false };

export function AiKeySection() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<GroqStatus>(NOT_CONFIGURED);
  const [panel, setPanel] = useState(false);
  const [key, setKey] = useState('');
  const [reveal, setReveal] = useState(false);
  const [working, setWorking] = useState(false);
  const [error, setError] = useState('');

  const refresh = async () => {
    try {
      setStatus((await invoke('get_groq_status')) ?? NOT_CONFIGURED);
    } catch {
      setStatus(NOT_CONFIGURED);
    }
  };
  useEffect(() => {
    void refresh();
  }, []);

  const run = async (fn: () => Promise<void>) => {
    setWorking(true);
    setError('');
    try {
      await fn();
    } catch (err) {
      setError(errorText(err));
    } finally {
      setWorking(false);
    }
  };
  const save = () =>
    run(async () => {
      const s = await invoke('save_groq_key', { apiKey: key });
      setStatus(s);
      setKey('');
      setPanel(false);
    });
  // Testing a typed key stores it first. With a key already stored that would
  // replace a working key by an untested one, so the panel then only saves.
  const testTyped = () =>
    run(async () => {
      setStatus(await invoke('save_groq_key', { apiKey: key }));
      setKey('');
      setStatus(await invoke('test_groq_connection'));
    });
  const testStored = async () => {
    setWorking(true);
    try {
      setStatus(await invoke('test_groq_connection'));
      setError('');
    } catch (err) {
      setError(errorText(err));
    } finally {
      setWorking(false);
    }
  };
  const disconnect = async () => {
    setWorking(true);
    try {
      await invoke('delete_groq_key');
    } catch {
      /* the status below tells what is stored */
    }
    await refresh();
    setWorking(false);
  };

  const blank = key.trim() === '';
  return (
    <div className="stack">
      <div className="ai-card stack">
        <div className="row">
          <Sparkles size={18} aria-hidden="true" />
          <h2>{t('ai.title')}</h2>
        </div>
        <p className="muted">{t('ai.subtitle')}</p>
        {status.configured ? (
          <div className="row">
            <span className="comp-badge comp-badge--ready">{t('ai.connected')}</span>
            {status.masked_key && <span className="muted ai-card__masked">{status.masked_key}</span>}
            {status.last_validated_at ? (
              <span className="muted">{`${t('ai.lastCheck')}: ${new Date(status.last_validated_at * 1000).toLocaleString()}`}</span>
            ) : null}
          </div>
        ) : (
          <div className="row">
            <span className="comp-badge comp-badge--missing">{t('ai.notConfigured')}</span>
          </div>
        )}
        {!panel && error && <div className="alert alert--error" role="alert">{error}</div>}
        <div className="row">
          {status.configured ? (
            <>
              <button type="button" className="btn btn-secondary" disabled={working} onClick={() => void testStored()}>{t('ai.test')}</button>
              <button type="button" className="btn btn-secondary" onClick={() => setPanel(true)}>{t('ai.change')}</button>
              <button type="button" className="btn btn-ghost" disabled={working} onClick={() => void disconnect()}>{t('ai.disconnect')}</button>
            </>
          ) : (
            <button type="button" className="btn btn-primary" onClick={() => setPanel(true)}>{t('ai.connect')}</button>
          )}
        </div>
      </div>
      {panel && (
        <div className="ai-dialog panel stack">
          <h3>{t('ai.dialogTitle')}</h3>
          <div className="form-field">
            <label htmlFor="ai-key">{t('ai.keyLabel')}</label>
            <div className="row">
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
          {error && <div className="alert alert--error" role="alert">{error}</div>}
          <a href={GROQ_KEYS_PAGE} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); void openOutside(GROQ_KEYS_PAGE); }}>
            {t('ai.howTo')}
          </a>
          <div className="row">
            {!status.configured && (
              <button type="button" className="btn btn-secondary" disabled={working || blank} onClick={() => void testTyped()}>{t('ai.test')}</button>
            )}
            <button type="button" className="btn btn-primary" disabled={working || blank} onClick={() => void save()}>{t('ai.save')}</button>
            <button type="button" className="btn btn-ghost" onClick={() => { setPanel(false); setKey(''); setError(''); }}>{t('app.cancel')}</button>
          </div>
        </div>
      )}
    </div>
  );
}
