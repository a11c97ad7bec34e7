import { Check, Download, Package, RefreshCw, Trash2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { holdSubscription, invoke, listen } from '../../bridge/bridge';
import type { ComponentProgress, ComponentRecord } from '../../bridge/commands';
import { ALL_TOOLS } from '../../catalog/tools';
import { hostMessage, stripKindPrefix } from '../../shared/hostMessage';
import { openOutside } from '../../shared/openOutside';
import { badgeKind, componentSize, FINAL_PHASES, usedByText, WORKING_STATUSES } from './componentView';

export function ComponentsSection() {
  const { t } = useTranslation();
  const [list, setList] = useState<ComponentRecord[]>([]);
  const [sectionError, setSectionError] = useState('');
  const [cardErrors, setCardErrors] = useState<Record<string, string>>({});
  const [progress, setProgress] = useState<Record<string, ComponentProgress>>({});
  const [busy, setBusy] = useState<string | null>(null);
  // Job ids answered by install_component, so that "Cancelar" works before a reload shows active_job_id.
  const [jobs, setJobs] = useState<Record<string, string>>({});
  const [menu, setMenu] = useState<string | null>(null);
  const alive = useRef(true);

  const load = useCallback(async () => {
    try {
      const l = await invoke('list_components');
      if (!alive.current) return;
      setList(l ?? []);
      setSectionError('');
    } catch (err) {
      if (alive.current) setSectionError(hostMessage(err));
    }
  }, []);

  const settle = useCallback(
    (id: string) => {
      setBusy((b) => (b === id ? null : b));
      setJobs(({ [id]: _, ...rest }) => rest);
      setProgress(({ [id]: _, ...rest }) => rest);
      void load();
    },
    [load],
  );

  useEffect(() => {
    alive.current = true;
    void load();
    const subs = [
      listen('lumanto://component-progress', ({ payload }) => {
        if (!payload?.component_id) return;
        // A cancelled install sends only this event: treat the final phases as the end of the job.
        if (payload.phase && FINAL_PHASES.includes(payload.phase)) return settle(payload.component_id);
        setProgress((p) => ({ ...p, [payload.component_id]: payload }));
      }),
      listen('lumanto://component-status', ({ payload }) => {
        const id = payload?.component_id ?? '';
        setCardErrors(({ [id]: _, ...rest }) => rest);
        settle(id);
      }),
      listen('lumanto://component-error', ({ payload }) => {
        const text = stripKindPrefix(payload?.error ?? '');
        if (payload?.component_id) setCardErrors((e) => ({ ...e, [payload.component_id!]: text }));
        else setSectionError(text);
        settle(payload?.component_id ?? '');
      }),
    ].map(holdSubscription);
    return () => {
      alive.current = false;
      subs.forEach((release) => release());
    };
  }, [load, settle]);

  const install = async (id: string) => {
    setBusy(id);
    setSectionError('');
    setCardErrors(({ [id]: _, ...rest }) => rest);
    try {
      const jobId = await invoke('install_component', { componentId: id });
      if (typeof jobId === 'string') setJobs((j) => ({ ...j, [id]: jobId }));
    } catch (err) {
      setCardErrors((e) => ({ ...e, [id]: hostMessage(err) }));
      setBusy((b) => (b === id ? null : b));
    }
  };
  const cancel = async (id: string, jobId: string) => {
    try {
      await invoke('cancel_component_install', { jobId });
    } catch (err) {
      // The job already ended (for example "Trabajo no encontrado"): the card must not stay stuck.
      setCardErrors((e) => ({ ...e, [id]: hostMessage(err) }));
      settle(id);
    }
  };
  const useExisting = async (id: string) => {
    try {
      const path = await invoke('pick_executable_path');
      if (!path) return;
      await invoke('set_user_component_path', { componentId: id, path });
      await load();
      setMenu(null);
      setSectionError('');
    } catch (err) {
      setSectionError(hostMessage(err));
    }
  };
  const clearPath = async (id: string) => {
    try {
      await invoke('clear_user_component_path', { componentId: id });
      await load();
      setMenu(null);
      setSectionError('');
    } catch (err) {
      setSectionError(hostMessage(err));
    }
  };
  const quiet = async (cmd: 'repair_component' | 'uninstall_component', id: string) => {
    try {
      await invoke(cmd, { componentId: id });
      await load();
    } catch {
      /* not shown; the list is simply not refreshed */
    }
  };

  const ready = list.filter((c) => c.status === 'installed').length;
  const toolTitle = (slug: string) => {
    const tool = ALL_TOOLS.find((x) => x.slug === slug);
    return tool ? t(tool.nameKey) : slug;
  };
  return (
    <div className="comp-section stack">
      <div className="comp-section__intro row">
        <div className="stack">
          <h2>{t('components.title')}</h2>
          <p className="muted">{t('components.subtitle')}</p>
        </div>
        <button type="button" className="btn btn-secondary" onClick={() => void load()}>
          <RefreshCw size={16} aria-hidden="true" />
          {t('components.detectAgain')}
        </button>
      </div>
      <div className="comp-summary row">
        <span className="chip">{t('components.readyCount', { count: ready })}</span>
        <span className="muted">{t('components.autoInstallHint')}</span>
      </div>
      {sectionError && <div className="alert alert--error" role="alert">{sectionError}</div>}
      <div className="comp-grid card-grid">
        {list.map((c) => {
          const err = cardErrors[c.id];
          const working = busy === c.id || WORKING_STATUSES.includes(c.status);
          const prog = progress[c.id] ?? c.progress ?? null;
          const jobId = c.active_job_id || jobs[c.id];
          const installed = c.status === 'installed' || c.status === 'repair_required';
          const useExistingBtn = (
            <button type="button" className="btn btn-secondary" onClick={() => void useExisting(c.id)}>{t('components.useExisting')}</button>
          );
          return (
            <div key={c.id} className="comp-card stack" data-component={c.id}>
              <div className="comp-card__head row">
                <Package size={18} aria-hidden="true" />
                <h3>{c.display_name}</h3>
              </div>
              {c.description && <p className="muted">{t(`components.descriptions.${c.id}`, { defaultValue: c.description })}</p>}
              <div className="comp-card__meta row">
                <span className={`comp-badge comp-badge--${badgeKind(c.status)}`}>{t(`components.status.${c.status}`, { defaultValue: c.status })}</span>
                {installed ? (
                  // Without a version the badge already says "Listo"; the line would only repeat it.
                  c.version && <span className="row"><Check size={14} aria-hidden="true" />{t('components.version', { v: c.version })}</span>
                ) : c.status === 'license_restricted' || c.status === 'not_installed' ? (
                  <span>{t('components.size', { size: componentSize(c.estimated_size_bytes) })}</span>
                ) : (
                  <span>{c.version ? t('components.version', { v: c.version }) : t('components.size', { size: componentSize(c.estimated_size_bytes) })}</span>
                )}
              </div>
              {c.status === 'license_restricted' && <p className="muted">{t('components.manualInstallHint')}</p>}
              {err && <div className="comp-card__error">{t('components.installError', { reason: err })}</div>}
              {installed && c.executable_path && (
                <p className="muted">
                  {t('components.installedPath', { path: c.executable_path })}
                  {c.source === 'system' ? ` ${t('components.sourceSystem')}` : c.source === 'user_provided' || c.user_path ? ` ${t('components.sourceCustom')}` : ''}
                </p>
              )}
              {c.user_path && c.user_path !== c.executable_path && <p className="muted">{t('components.customPath', { path: c.user_path })}</p>}
              {working && prog ? (
                <div className="comp-progress-block stack">
                  <span className="muted">{prog.message}</span>
                  <div className="comp-progress"><div className="comp-progress__fill" style={{ width: `${Math.min(100, prog.percentage ?? 0)}%` }} /></div>
                  {prog.total_bytes ? <span className="muted">{`${componentSize(prog.downloaded_bytes)} / ${componentSize(prog.total_bytes)}`}</span> : null}
                  {jobId && (
                    <div>
                      <button type="button" className="btn btn-ghost" onClick={() => void cancel(c.id, jobId)}>{t('components.cancel')}</button>
                    </div>
                  )}
                </div>
              ) : working ? null : (
                <div className="comp-card__actions row">
                  {c.can_install && (
                    <button type="button" className="btn btn-primary" onClick={() => void install(c.id)}>
                      <Download size={16} aria-hidden="true" />
                      {err ? t('components.retry') : t('components.downloadAndInstall')}
                    </button>
                  )}
                  {!c.can_install && (c.status === 'not_installed' || c.status === 'failed') && useExistingBtn}
                  {installed && (
                    <>
                      {c.can_repair && <button type="button" className="btn btn-secondary" onClick={() => void quiet('repair_component', c.id)}>{t('components.repair')}</button>}
                      <button type="button" className="btn btn-ghost" aria-expanded={menu === c.id} onClick={() => setMenu(menu === c.id ? null : c.id)}>{t('components.more')}</button>
                    </>
                  )}
                  {c.status === 'license_restricted' && c.official_install_url && (
                    <>
                      <a href={c.official_install_url} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); void openOutside(c.official_install_url!); }}>
                        {t('components.officialInstall')}
                      </a>
                      {useExistingBtn}
                    </>
                  )}
                </div>
              )}
              {menu === c.id && (
                <div className="comp-menu stack">
                  {c.executable_path && <span className="muted" style={{ fontSize: 12 }}>{c.executable_path}</span>}
                  {c.license_url && (
                    <a href={c.license_url} target="_blank" rel="noopener noreferrer" onClick={(e) => { e.preventDefault(); void openOutside(c.license_url!); }}>
                      {`${t('components.license')} (${c.license_name ?? ''})`}
                    </a>
                  )}
                  {useExistingBtn}
                  {c.user_path ? (
                    <button type="button" className="btn btn-ghost" onClick={() => void clearPath(c.id)}>{t('components.clearPath')}</button>
                  ) : (
                    <span className="muted">{t('components.noCustomPath')}</span>
                  )}
                  {c.can_uninstall && (
                    <button type="button" className="btn btn-ghost" onClick={() => void quiet('uninstall_component', c.id)}>
                      <Trash2 size={16} aria-hidden="true" />
                      {t('components.uninstall')}
                    </button>
                  )}
                </div>
              )}
              {c.required_by && c.required_by.length > 0 && (
                <p className="muted">{`${t('components.usedBy')}: ${usedByText(c.required_by, toolTitle)}`}</p>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}
