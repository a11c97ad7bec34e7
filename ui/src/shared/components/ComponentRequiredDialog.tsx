import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { holdSubscription, invoke, listenIfHosted } from '../../bridge/bridge';
import { hostMessage } from '../hostMessage';
import type { ComponentProgress, ComponentRecord } from '../../bridge/commands';
import { openOutside } from '../openOutside';

// After these phases no other event comes for the install (a cancel sends only this one).
const FINAL_PHASES = ['cancelled', 'failed'];

/** Modal asking to install one component a tool needs. */
export function ComponentRequiredDialog({
  componentId,
  toolName,
  onInstalled,
  onDismiss,
}: {
  componentId: string;
  toolName: string;
  onInstalled: () => void;
  onDismiss: () => void;
}) {
  const { t } = useTranslation();
  const [record, setRecord] = useState<ComponentRecord | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const [progress, setProgress] = useState<ComponentProgress | null>(null);
  const [error, setError] = useState('');
  const installed = useRef(onInstalled);
  installed.current = onInstalled;

  useEffect(() => {
    let alive = true;
    setRecord(null);
    setJobId(null);
    setProgress(null);
    setError('');
    invoke('list_components').then(
      (l) => alive && setRecord((l ?? []).find((c) => c.id === componentId) ?? null),
      () => {},
    );
    const mine = (id: string | undefined) => !id || id === componentId;
    const subs = [
      listenIfHosted('lumanto://component-progress', ({ payload }) => {
        if (!payload || payload.component_id !== componentId) return;
        setProgress(payload);
        if (payload.phase && FINAL_PHASES.includes(payload.phase)) setJobId(null);
      }),
      listenIfHosted('lumanto://component-status', ({ payload }) => {
        if (!mine(payload?.component_id)) return;
        if (!payload?.status || payload.status === 'installed') installed.current();
      }),
      listenIfHosted('lumanto://component-error', ({ payload }) => {
        if (!mine(payload?.component_id)) return;
        setError(payload?.error?.trim() || t('components.installFailed'));
        setJobId(null);
        setProgress(null);
      }),
    ].map(holdSubscription);
    return () => {
      alive = false;
      subs.forEach((un) => un());
    };
  }, [componentId, t]);

  const install = async () => {
    setError('');
    try {
      setJobId(String(await invoke('install_component', { componentId })));
    } catch (err) {
      setError(hostMessage(err));
    }
  };
  const cancel = async () => {
    if (!jobId) return;
    try {
      await invoke('cancel_component_install', { jobId });
    } catch (err) {
      setError(hostMessage(err));
    }
  };

  const size = record?.estimated_size_bytes ? ` · ~${Math.round(record.estimated_size_bytes / 1048576)} MB` : '';
  const pct = Math.min(100, Math.max(0, progress?.percentage ?? 0));
  return (
    <div className="overlay" role="presentation">
      <div className="panel stack comp-required" role="dialog" aria-modal="true" aria-labelledby="comp-required-title">
        <h2 id="comp-required-title" className="section-title">{t('components.requiredTitle', { tool: toolName })}</h2>
        <strong>{(record?.display_name || componentId) + size}</strong>
        <p className="muted">{t('components.requiredBody')}</p>
        {progress && (
          <div className="stack">
            {progress.message && <span className="muted">{progress.message}</span>}
            <div className="comp-progress" role="progressbar" aria-valuenow={pct} aria-valuemin={0} aria-valuemax={100}>
              <div className="comp-progress__fill" style={{ width: `${pct}%` }} />
            </div>
          </div>
        )}
        {error && <div className="alert alert--error" role="alert">{error}</div>}
        <div className="form-actions">
          {jobId ? (
            <button type="button" className="btn btn-secondary" onClick={() => void cancel()}>{t('components.cancel')}</button>
          ) : (
            <>
              {(record?.can_install || record?.installable) && (
                <button type="button" className="btn btn-primary" onClick={() => void install()}>{t('components.installContinue')}</button>
              )}
              {record?.official_install_url && (
                <a className="btn btn-ghost" href={record.official_install_url} target="_blank" rel="noopener noreferrer"
                  onClick={(e) => { e.preventDefault(); void openOutside(record.official_install_url!); }}>
                  {t('components.officialInstall')}
                </a>
              )}
              <button type="button" className="btn btn-ghost" onClick={onDismiss}>{t('app.close')}</button>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
