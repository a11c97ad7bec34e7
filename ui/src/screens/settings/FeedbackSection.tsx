import { MessageSquare } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';

export const FEEDBACK_DRAFT_KEY = 'lumanto.feedback.draft';
const CATEGORIES = ['suggestion', 'issue', 'missing_tool', 'performance', 'other'];
// The platform's limit counts UTF-8 bytes, not characters.
const MAX_BYTES = 5000;
const byteLength = (text: string) => new TextEncoder().encode(text).length;

function readDraft(): { category: string; message: string } {
  const draft = { category: 'suggestion', message: '' };
  try {
    const parsed = JSON.parse(localStorage.getItem(FEEDBACK_DRAFT_KEY) ?? 'null');
    if (parsed && typeof parsed.category === 'string' && parsed.category && CATEGORIES.includes(parsed.category)) draft.category = parsed.category;
    if (parsed && typeof parsed.message === 'string' && parsed.message) draft.message = parsed.message;
  } catch {
    /* an unreadable draft is ignored */
  }
  return draft;
}
function writeDraft(category: string, message: string) {
  try {
    localStorage.setItem(FEEDBACK_DRAFT_KEY, JSON.stringify({ category, message }));
  } catch {
    /* not kept */
  }
}

export function FeedbackSection() {
  const { t } = useTranslation();
  const [initial] = useState(readDraft);
  const [category, setCategory] = useState(initial.category);
  const [message, setMessage] = useState(initial.message);
  const [wantResponse, setWantResponse] = useState(false);
  const [diagnostics, setDiagnostics] = useState(true);
  const [notice, setNotice] = useState<'sent' | 'queued' | null>(null);
  const [error, setError] = useState('');
  const [sending, setSending] = useState(false);
  const [pending, setPending] = useState<{ local_id: string; status?: string }[]>([]);

  useEffect(() => {
    invoke('list_pending_feedback').then((l) => setPending(l ?? []), () => {});
  }, []);

  // The draft is written from the change handlers (not an effect), so that a
  // sent message's removed draft is not written again.
  const changeCategory = (c: string) => {
    setCategory(c);
    writeDraft(c, message);
  };
  const changeMessage = (m: string) => {
    setMessage(m);
    setNotice(null);
    writeDraft(category, m);
  };

  const submit = async () => {
    setError('');
    if (message.trim().length < 10) return setError(t('settings.feedback.tooShort'));
    if (byteLength(message.trim()) > MAX_BYTES) return setError(t('settings.feedback.tooLong'));
    setSending(true);
    try {
      const reply = await invoke('submit_feedback', {
        category, message: message.trim(), wantResponse, diagnosticsConsent: diagnostics, currentScreen: 'settings.feedback',
      });
      if (reply?.status === 'pending') {
        setNotice('queued');
        if (reply.local_id) setPending((p) => [{ local_id: reply.local_id! }, ...p]);
      } else {
        setNotice('sent');
        setMessage('');
        try {
          localStorage.removeItem(FEEDBACK_DRAFT_KEY);
        } catch {
          /* nothing to remove */
        }
      }
    } catch {
      setError(t('settings.feedback.sendFailed'));
    } finally {
      setSending(false);
    }
  };

  const remove = async (id: string) => {
    try {
      await invoke('delete_pending_feedback', { localId: id });
      setPending((p) => p.filter((x) => x.local_id !== id));
    } catch {
      /* the row stays */
    }
  };

  return (
    <div className="stack feedback-section">
      <div className="row">
        <MessageSquare size={18} aria-hidden="true" />
        <h2>{t('settings.feedback.title')}</h2>
      </div>
      <p className="muted">{t('settings.feedback.lead')}</p>
      {notice === 'sent' && <div className="alert alert--success" role="status">{t('settings.feedback.sent')}</div>}
      {notice === 'queued' && <div className="alert alert--info" role="status">{t('settings.feedback.queued')}</div>}
      <div className="form-field">
        <label htmlFor="fb-cat">{t('settings.feedback.type')}</label>
        <select id="fb-cat" value={category} onChange={(e) => changeCategory(e.target.value)}>
          {CATEGORIES.map((id) => <option key={id} value={id}>{t(`settings.feedback.categories.${id}`)}</option>)}
        </select>
      </div>
      <div className="form-field">
        <label htmlFor="fb-msg">{t('settings.feedback.message')}</label>
        <textarea id="fb-msg" rows={6} maxLength={5000} value={message} onChange={(e) => changeMessage(e.target.value)} />
        <span className="muted">{`${byteLength(message)} / ${MAX_BYTES}`}</span>
      </div>
      <label className="row"><input type="checkbox" checked={wantResponse} onChange={(e) => setWantResponse(e.target.checked)} />{t('settings.feedback.wantResponse')}</label>
      <label className="row"><input type="checkbox" checked={diagnostics} onChange={(e) => setDiagnostics(e.target.checked)} />{t('settings.feedback.diagnostics')}</label>
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      <div className="form-actions">
        <button type="button" className="btn btn-primary" disabled={sending} onClick={() => void submit()}>{sending ? t('settings.feedback.sending') : t('settings.feedback.send')}</button>
      </div>
      {pending.length > 0 && (
        <div className="stack">
          <h3>{t('settings.feedback.pending')}</h3>
          {pending.map((p) => (
            <div key={p.local_id} className="row">
              <span className="muted">{`${p.local_id.slice(0, 8)}…`}</span>
              {p.status === 'failed' && <span className="muted">{t('settings.feedback.failedItem')}</span>}
              <button type="button" className="btn btn-ghost" onClick={() => void remove(p.local_id)}>{t('settings.feedback.remove')}</button>
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
