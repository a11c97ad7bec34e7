import { invoke } from '../bridge/bridge';

type Listener = () => void;
const listeners = new Set<Listener>();
let pending: Promise<void> | null = null;

/**
 * A tool run that the AI service answered with a refused key leaves the stored
 * key status as it was. Testing the key records the service's verdict, so
 * that the key card and the AI gate read what the tools met; whoever shows
 * the status hears of it through onAiKeyStatusChanged.
 */
export function recheckRefusedKey(): Promise<void> {
  pending ??= invoke('test_groq_connection')
    .then(
      () => {},
      () => {},
    )
    .finally(() => {
      pending = null;
      for (const l of [...listeners]) l();
    });
  return pending;
}

/** Calls `listener` each time the stored key status may have changed; answers the unsubscribe. */
export function onAiKeyStatusChanged(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
