import { useEffect, useState } from 'react';
import { holdSubscription, invoke, listenIfHosted } from '../../bridge/bridge';
import type { BootstrapProgress } from '../../bridge/commands';

const INITIAL: BootstrapProgress = { stage: 'starting', percent: 5, label: 'Iniciando Lumanto…' };

export const barValue = (percent: number | null | undefined) => Math.min(100, Math.max(6, Number(percent) || 0));

// Set by the host when the window already draws this look natively: the page
// then takes over in place instead of rising in a second time.
const handover = () => typeof window !== 'undefined' && (window as { __LUMANTO_NATIVE_SPLASH__?: boolean }).__LUMANTO_NATIVE_SPLASH__ === true;

export function SplashFace({ percent, label }: { percent: number; label: string }) {
  return (
    <div className={`splash-screen${handover() ? ' splash-screen--handover' : ''}`}>
      <div className="splash-screen__mesh" aria-hidden="true" />
      <div className="splash-screen__glow" aria-hidden="true" />
      <div className="splash-screen__content">
        <div className="splash-screen__mark">
          <img src="/brand/lumanto-logo.png" alt="" width={72} height={72} />
        </div>
        <h1 className="splash-screen__brand">Lumanto</h1>
        <div className="splash-screen__tag">Desktop</div>
        <div className="splash-screen__bar" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100} aria-label={label}>
          <div className="splash-screen__bar-fill" style={{ width: `${percent}%` }} />
        </div>
        <div className="splash-screen__label">{label}</div>
      </div>
    </div>
  );
}

export function SplashScreen() {
  const [progress, setProgress] = useState<BootstrapProgress>(INITIAL);
  useEffect(() => {
    let alive = true;
    let release: (() => void) | null = null;
    (async () => {
      try {
        const p = await invoke('get_bootstrap_progress');
        if (alive && p) setProgress(p);
      } catch {
        /* keeps the initial state */
      }
      if (!alive) return;
      release = holdSubscription(listenIfHosted('bootstrap://progress', (e) => setProgress(e.payload)));
    })();
    return () => {
      alive = false;
      release?.();
    };
  }, []);
  return <SplashFace percent={barValue(progress.percent)} label={progress.label} />;
}

export function StartupPlaceholder() {
  return <SplashFace percent={8} label="Iniciando Lumanto…" />;
}
