import { useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/bridge';
import type { AiToolRequest } from '../../bridge/commands';
import { recheckRefusedKey } from '../../shared/aiKeyStatus';
import { isKeyRefusal, mapAiError } from '../../shared/ai/mapAiError';

/** After a host error of an AI run: a refused key gets its status recorded (see recheckRefusedKey). */
export function noteAiHostError(error: unknown) {
  if (isKeyRefusal(error)) void recheckRefusedKey();
}

/** A page's error: a failed check before sending (a message key), or what the host answered. */
export type AiPageError = { check: string } | { host: unknown } | null;

/** Run state of a form tool: the request goes to run_ai_tool and its text becomes the result. */
export function useAiRun() {
  const { t } = useTranslation();
  const [running, setRunning] = useState(false);
  const [result, setResult] = useState('');
  const [error, setError] = useState<AiPageError>(null);

  const run = async (build: () => { request: AiToolRequest } | { check: string }) => {
    setError(null);
    setResult('');
    setRunning(true);
    try {
      const built = build();
      if ('check' in built) return setError({ check: built.check });
      const reply = await invoke('run_ai_tool', { request: built.request });
      setResult(typeof reply?.text === 'string' ? reply.text : '');
    } catch (err) {
      setError({ host: err });
      noteAiHostError(err);
    } finally {
      setRunning(false);
    }
  };

  return { running, result, error, setError, run, ...errorViews(error, t) };
}

/** The error as shown (in the interface's language) and as handed to the gate (Spanish, host errors only). */
export function errorViews(error: AiPageError, t: (key: string) => string) {
  if (!error) return { shownError: '', gateError: null as string | null };
  if ('check' in error) return { shownError: t(error.check), gateError: null };
  return { shownError: mapAiError(error.host, t), gateError: mapAiError(error.host) };
}
