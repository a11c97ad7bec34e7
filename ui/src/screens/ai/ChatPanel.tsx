import { useEffect, useId, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import type { AiChatMessage } from '../../bridge/commands';
import { AiGate } from '../../shared/ai/AiGate';
import { errorViews, noteAiHostError, type AiPageError } from './useAiRun';

type ChatMessage = AiChatMessage;

/** The history after one exchange; the host keeps no conversation, so all of it goes with each message. */
export function appendExchange(history: readonly ChatMessage[], message: string, answer: string): ChatMessage[] {
  return [...history, { role: 'user', content: message }, { role: 'assistant', content: answer }];
}

/** The chat: the history lives in the page only and is gone when the page is left. */
export function ChatPanel() {
  const { t } = useTranslation();
  const inputId = useId();
  const [history, setHistory] = useState<ChatMessage[]>([]);
  const [message, setMessage] = useState('');
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<AiPageError>(null);
  const busy = useRef(false);
  const list = useRef<HTMLDivElement>(null);
  const { shownError, gateError } = errorViews(error, t);

  useEffect(() => {
    const el = list.current;
    if (el) el.scrollTop = el.scrollHeight;
  }, [history]);

  const send = async () => {
    const text = message.trim();
    if (!text || busy.current) return;
    busy.current = true;
    setError(null);
    setMessage('');
    setRunning(true);
    try {
      const reply = await invoke('run_ai_tool', { request: { slug: 'ai-chatbot', options: { messages: history, text } } });
      const answer = typeof reply?.text === 'string' ? reply.text : '';
      setHistory((h) => appendExchange(h, text, answer));
    } catch (err) {
      setMessage(text);
      setError({ host: err });
      noteAiHostError(err);
    } finally {
      busy.current = false;
      setRunning(false);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === 'Enter' && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <AiGate runtimeError={gateError} onClearRuntimeError={() => setError(null)}>
      {shownError && <div className="alert alert--error" role="alert">{shownError}</div>}
      <section className="panel stack ai-chat">
        <div className="ai-chat__list" ref={list} role="log" aria-live="polite">
          {history.length === 0 ? (
            <p className="muted">{t('aiTools.chatEmpty')}</p>
          ) : (
            history.map((m, i) => (
              <div key={i} className={`ai-chat__bubble ai-chat__bubble--${m.role}`}>
                <span className="ai-chat__who">{m.role === 'user' ? t('aiTools.you') : t('aiTools.assistant')}</span>
                <p className="ai-chat__text">{m.content}</p>
              </div>
            ))
          )}
        </div>
        <div className="form-field">
          <label htmlFor={inputId}>{t('aiTools.chatInput')}</label>
          <textarea id={inputId} rows={3} value={message} placeholder={t('aiTools.chatPlaceholder')} onChange={(e) => setMessage(e.target.value)} onKeyDown={onKey} />
        </div>
        <button type="button" className="btn btn-primary" disabled={running || message.trim() === ''} onClick={() => void send()}>
          {t('aiTools.send')}
        </button>
      </section>
    </AiGate>
  );
}
