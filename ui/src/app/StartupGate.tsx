import { useEffect, useState, type ReactNode } from 'react';
import { holdSubscription, invoke, listen } from '../bridge/bridge';

export const GATE_POLLS = 60;
export const GATE_POLL_MS = 500;

/**
 * Holds the shell back until the host's start-up reaches "ready". A failed
 * call never sends the user away: the wait goes on, and when the polls are
 * used up with calls still failing the gate opens anyway, so a host that
 * cannot report its start-up does not lock the user out of the tools.
 */
export function StartupGate({ children }: { children: ReactNode }) {
  const [released, setReleased] = useState(false);
  useEffect(() => {
    let alive = true;
    let timer = 0;
    let releaseSub: () => void = () => {};
    let failures = 0;
    const release = () => {
      if (!alive) return;
      alive = false;
      window.clearTimeout(timer);
      releaseSub();
      setReleased(true);
    };
    const ask = async () => {
      try {
        const p = await invoke('get_bootstrap_progress');
        if (p?.stage === 'ready') release();
        return true;
      } catch {
        failures++;
        return false;
      }
    };
    (async () => {
      await ask();
      if (!alive) return;
      releaseSub = holdSubscription(
        listen('bootstrap://progress', (e) => {
          if (e.payload?.stage === 'ready') release();
        }).catch((err) => {
          failures++;
          throw err;
        }),
      );
      let polls = 0;
      const poll = () => {
        timer = window.setTimeout(async () => {
          polls++;
          await ask();
          if (!alive) return;
          if (polls < GATE_POLLS) poll();
          else if (failures > 0) release();
        }, GATE_POLL_MS);
      };
      poll();
    })();
    return () => {
      alive = false;
      window.clearTimeout(timer);
      releaseSub();
    };
  }, []);
  if (!released) return <div className="startup-gate muted">Preparando Lumanto…</div>;
  return <>{children}</>;
}
