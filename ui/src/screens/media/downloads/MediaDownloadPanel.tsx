import { useCallback, useEffect, useId, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { errorText, invoke } from '../../../bridge/bridge';
import type { DownloadJob, MediaCookiesStatus, MediaProbeResult } from '../../../bridge/commands';
import { downloadStatusLabel, downloadStore } from '../../../bridge/downloadStore';
import { useDownloadJob } from '../../../bridge/useDownloads';
import type { ComponentId } from '../../../catalog/types';
import { ComponentGate } from '../../../shared/components/ComponentGate';
import { useComponentRequirement } from '../../../shared/components/useComponentRequirement';
import { hostMessage } from '../../../shared/hostMessage';
import { translateHostText } from '../../../shared/hostText';
import { openOutput } from '../../../shared/ResultActions';
import { sizeText } from '../../../shared/sizeText';
import { runOnEnter } from '../../../shared/runOnEnter';
import {
  durationText, isEnded, isWebAddress, needsCookies, placeholderKey, primaryAction, startRequest, VIDEO_QUALITIES, type MediaKind,
} from './panelRules';
import { useHostImages } from '../../../shared/useHostImages';

const PROBE_DELAY_MS = 650;
const BATCH_GAP_MS = 350;
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function emptyPreview(title: string): MediaProbeResult {
  return {
    title, uploader: null, duration_seconds: null, extractor: null, id: null, thumbnail_url: null,
    playlist_detected: false, playlist_title: null, playlist_entries: [], playlist_total: null, playlist_truncated: false,
  };
}

function useActiveJobOfTool(slug: string): DownloadJob | undefined {
  return useSyncExternalStore(downloadStore.subscribe, () => downloadStore.activeJobForTool(slug));
}

/** The body of the four download tools: address, preview, options and the job's live state. */
export function MediaDownloadPanel({
  slug, kind, formatLabel, toolName, components: needs,
}: { slug: string; kind: MediaKind; formatLabel: string; toolName: string; components: readonly ComponentId[] }) {
  const { t } = useTranslation();
  const components = useComponentRequirement(needs);
  const [url, setUrl] = useState('');
  const [folder, setFolder] = useState('');
  const [quality, setQuality] = useState('best');
  const [preview, setPreview] = useState<MediaProbeResult | null>(null);
  const [jobId, setJobId] = useState<string | null>(null);
  const [probing, setProbing] = useState(false);
  const [starting, setStarting] = useState(false);
  const [error, setError] = useState('');
  const [notice, setNotice] = useState('');
  const [mode, setMode] = useState<'single' | 'playlist'>('single');
  const [selected, setSelected] = useState<Set<string>>(new Set());
  const [batch, setBatch] = useState<string[]>([]);
  const [cookies, setCookies] = useState<MediaCookiesStatus | null>(null);
  const [cookieBusy, setCookieBusy] = useState(false);
  const request = useRef(0);
  const urlId = useId();
  const qualityId = useId();

  const active = useActiveJobOfTool(slug);
  const job = useDownloadJob(jobId);
  const batchJobs = useSyncExternalStore(downloadStore.subscribe, () => downloadStore.snapshot())
    .filter((j) => batch.includes(j.id));
  const busy = !!active || starting;
  const thumbnailOf = useHostImages([preview?.thumbnail_url, ...(preview?.playlist_entries ?? []).map((e) => e.thumbnail_url)]);

  // A job of this tool still running (from before, or from another visit) is the one shown.
  useEffect(() => {
    if (!active) return;
    if (active.id !== jobId) setJobId(active.id);
    setPreview((p) => p ?? emptyPreview(active.source_title || active.display_title || ''));
  }, [active, jobId]);

  useEffect(() => {
    if (!needsCookies(slug)) return;
    invoke('get_media_cookies_status').then(setCookies, () => setCookies(null));
  }, [slug]);

  const probe = useCallback(async (address: string, n: number) => {
    setError('');
    try {
      const result = await invoke('probe_media_url', { url: address.trim() });
      if (n !== request.current) return;
      setPreview(result);
      if (result.playlist_entries.length > 0) {
        setSelected(new Set(result.playlist_entries.map((e) => e.id)));
      } else {
        setSelected(new Set());
        setMode('single');
      }
    } catch (err) {
      if (n !== request.current) return;
      setError(hostMessage(err));
      setPreview(null);
    } finally {
      if (n === request.current) setProbing(false);
    }
  }, []);

  // Metadata while typing: only the last text after a pause is asked for.
  useEffect(() => {
    const n = ++request.current;
    setPreview((p) => (active ? p : null));
    setMode('single');
    setSelected(new Set());
    setError('');
    setProbing(false);
    if (!components.ready || active || !isWebAddress(url)) return;
    setProbing(true);
    const timer = setTimeout(() => void probe(url, n), PROBE_DELAY_MS);
    return () => clearTimeout(timer);
    // Only a change of the address (or of readiness) starts a new request.
  }, [url, components.ready]);

  const reprobe = () => {
    const n = ++request.current;
    if (isWebAddress(url)) {
      setProbing(true);
      void probe(url, n);
    }
  };

  const startOne = async (address: string) => (await invoke('start_media_download', { request: startRequest(slug, address, folder, kind, quality) })).id;

  const startText = (err: unknown) => {
    const text = errorText(err);
    if (text.includes('NETWORK_OFFLINE')) return t('video.download.offline');
    return hostMessage(err);
  };

  const start = async () => {
    setError('');
    setNotice('');
    if (!url.trim()) return setError(t('video.download.needUrl'));
    if (active || starting) return;
    if (!(await components.ensureReady())) return;
    setStarting(true);
    try {
      let meta = preview;
      if (!meta) {
        try {
          meta = await invoke('probe_media_url', { url: url.trim() });
          setPreview(meta);
        } catch {
          meta = null;
        }
      }
      if (mode === 'playlist' && meta && meta.playlist_entries.length > 0) {
        const entries = meta.playlist_entries.filter((e) => selected.has(e.id));
        if (entries.length === 0) return setError(t('video.download.needEntry'));
        const ids: string[] = [];
        const failures: string[] = [];
        for (const [i, entry] of entries.entries()) {
          if (i > 0) await sleep(BATCH_GAP_MS);
          try {
            ids.push(await startOne(entry.url));
          } catch (err) {
            failures.push(startText(err));
          }
        }
        if (ids.length === 0) return setError(failures[0] || t('video.download.noneStarted'));
        setBatch(ids);
        setJobId(ids[0]);
        if (failures.length > 0) setNotice(t('video.download.someFailed', { count: failures.length }));
        return;
      }
      setJobId(await startOne(url));
    } catch (err) {
      const text = startText(err);
      setError(text);
      if (/yt-dlp|ffmpeg/i.test(text)) await components.ensureReady();
    } finally {
      setStarting(false);
    }
  };

  const cancel = async (id: string) => {
    try {
      await invoke('cancel_download_job', { id });
    } catch (err) {
      setError(hostMessage(err));
    }
  };

  const reset = () => {
    setJobId(null);
    setBatch([]);
    setPreview(null);
    setSelected(new Set());
    setMode('single');
    setError('');
    setNotice('');
  };

  const cookieCall = async (cmd: 'capture_firefox_media_cookies' | 'pick_media_cookies_file' | 'clear_media_cookies') => {
    setError('');
    setCookieBusy(true);
    try {
      if (cmd === 'clear_media_cookies') {
        await invoke(cmd);
        setCookies(await invoke('get_media_cookies_status'));
        return;
      }
      const status = await invoke(cmd);
      setCookies(status);
      if (cmd === 'pick_media_cookies_file' && !status.has_session) setError(t('video.download.cookies.noSession'));
      else reprobe();
    } catch (err) {
      const text = hostMessage(err);
      if (text !== 'cancelled') setError(text);
    } finally {
      setCookieBusy(false);
    }
  };

  const action = primaryAction(job, kind);
  const playlistMode = mode === 'playlist' && !!preview && preview.playlist_entries.length > 0;
  const primaryLabel = starting || !components.ready
    ? t('video.download.starting')
    : playlistMode && !job
      ? t('video.download.startEntries', { count: selected.size })
      : t(action.key, action.values);
  const primaryDisabled = starting || !components.ready || probing || !action.enabled || (playlistMode && !job && selected.size === 0);
  const onPrimary = () => {
    if (action.press === 'open' && job?.output_path) void openOutput('open_output_file', job.output_path, setError);
    else if (action.press === 'start') void start();
  };
  const showPicker = !!preview && preview.playlist_detected && (!job || job.status === 'cancelled' || job.status === 'failed');
  const phase = (j: DownloadJob) => (j.phase_label ? translateHostText(j.phase_label) : downloadStatusLabel(j.status));
  const qualityLabel = (q: string) => t(`video.download.quality.${q}`);

  return (
    <>
      <ComponentGate components={components} toolName={toolName} />
      {error && <div className="alert alert--error" role="alert">{error}</div>}
      {notice && <div className="alert alert--info" role="status">{notice}</div>}
      <section className="panel stack media-download">
        <div className="form-field">
          <label htmlFor={urlId}>{t('video.download.urlLabel')}</label>
          <input id={urlId} className="input" type="url" value={url} disabled={busy} placeholder={t(placeholderKey(slug))}
            onChange={(e) => setUrl(e.target.value)} onKeyDown={runOnEnter(() => action.press === 'start' && action.enabled && void start())} />
        </div>

        {/* Held open from the first character, so that the details arriving later don't move the button. */}
        {(url.trim() || preview) && (
          <div className="media-download__slot">
            {probing && !preview && <p className="muted">{t('video.download.loadingPreview')}</p>}
            {preview && (
              <div className="media-meta-preview" aria-busy={thumbnailOf(preview.thumbnail_url) === undefined}>
                {thumbnailOf(preview.thumbnail_url) && <img className="media-meta-preview__thumb" src={thumbnailOf(preview.thumbnail_url) ?? undefined} alt="" />}
                <div className="stack">
                  <strong>{preview.title?.trim() || t('video.download.untitled')}</strong>
                  <span className="muted">
                    {[preview.extractor || preview.uploader, durationText(preview.duration_seconds), `${t('video.download.format')}: ${formatLabel}`,
                      kind === 'video' ? `${t('video.download.qualityShort')}: ${qualityLabel(quality)}` : '']
                      .filter(Boolean).join(' · ')}
                  </span>
                  {job?.final_filename && <span className="muted">{t('video.download.savedAs')} {job.final_filename}</span>}
                </div>
              </div>
            )}
          </div>
        )}

        {showPicker && preview && (
          <PlaylistPicker preview={preview} mode={mode} setMode={setMode} selected={selected} setSelected={setSelected} thumbnailOf={thumbnailOf} />
        )}

        {kind === 'video' && (
          <div className="form-field">
            <label htmlFor={qualityId}>{t('video.download.qualityLabel')}</label>
            <select id={qualityId} className="select" value={quality} disabled={busy} onChange={(e) => setQuality(e.target.value)}>
              {VIDEO_QUALITIES.map((q) => <option key={q} value={q}>{qualityLabel(q)}</option>)}
            </select>
          </div>
        )}

        {needsCookies(slug) && (
          <div className="stack media-download__cookies">
            <p className="muted">
              {t('video.download.cookies.notice')}<code>cookies.txt</code>.{slug.includes('instagram') ? ` ${t('video.download.cookies.carousel')}` : ''}
            </p>
            <span className="muted">
              {cookies?.has_session ? t('video.download.cookies.ready') : cookies?.has_cookies ? t('video.download.cookies.withoutSession') : t('video.download.cookies.none')}
            </span>
            <div className="row">
              <button type="button" className="btn btn-secondary" disabled={busy || cookieBusy} onClick={() => void cookieCall('capture_firefox_media_cookies')}>
                {cookieBusy ? t('video.download.cookies.wait') : t('video.download.cookies.firefox')}
              </button>
              <button type="button" className="btn btn-secondary" disabled={busy || cookieBusy} onClick={() => void cookieCall('pick_media_cookies_file')}>
                {t('video.download.cookies.pick')}
              </button>
              {cookies?.has_cookies && (
                <button type="button" className="btn btn-ghost" disabled={busy || cookieBusy} onClick={() => void cookieCall('clear_media_cookies')}>
                  {t('video.download.cookies.clear')}
                </button>
              )}
            </div>
          </div>
        )}

        <DownloadFolderField value={folder} onChange={setFolder} disabled={busy} onError={setError} />

        {job && !(job.status === 'completed') && (job.status !== 'failed' || !!job.error_message) && (
          <JobProgress job={job} phase={phase(job)} />
        )}

        {batch.length > 0 ? (
          <BatchResult jobs={batchJobs} total={batch.length} onCancel={() => batchJobs.filter((j) => !isEnded(j.status)).forEach((j) => void cancel(j.id))} onReset={reset} />
        ) : (
          <>
            {job?.status === 'completed' && (
              <div className="alert alert--success stack" role="status">
                <strong>{t('video.download.completed')}</strong>
                <span>{job.final_filename || job.display_title}</span>
              </div>
            )}
            {job?.status === 'cancelled' && (
              <div className="alert alert--info stack" role="status">
                <strong>{t('video.download.cancelled')}</strong>
                <span>{job.error_message || t('video.download.nothingKept')}</span>
              </div>
            )}
            <div className="row form-actions">
              <button type="button" className="btn btn-primary" disabled={primaryDisabled} onClick={onPrimary}>{primaryLabel}</button>
              {action.cancel && job && (
                <button type="button" className="btn btn-secondary" onClick={() => void cancel(job.id)}>{t('video.download.cancel')}</button>
              )}
              {job?.status === 'completed' && job.output_path && (
                <>
                  <button type="button" className="btn btn-ghost" onClick={() => void openOutput('open_output_folder', job.output_path!, setError)}>{t('video.download.showInFolder')}</button>
                  <button type="button" className="btn btn-ghost" onClick={reset}>{t('video.download.another')}</button>
                </>
              )}
              {(job?.status === 'cancelled' || job?.status === 'failed') && (
                <button type="button" className="btn btn-ghost" onClick={reset}>{t('video.download.clear')}</button>
              )}
            </div>
            {job?.status === 'cancelling' && <p className="muted">{t('video.download.cancelling')}</p>}
          </>
        )}
      </section>
    </>
  );
}

function JobProgress({ job, phase }: { job: DownloadJob; phase: string }) {
  if (isEnded(job.status)) {
    return (
      <div className="alert alert--error stack" role="alert">
        <strong>{phase}</strong>
        {job.error_message && <span>{job.error_message}</span>}
      </div>
    );
  }
  const cancelling = job.status === 'cancelling';
  const progress = job.progress ?? 0;
  const parts = [
    phase,
    !cancelling && progress > 0 ? `${Math.round(progress)} %` : '',
    job.downloaded_bytes ? sizeText(job.downloaded_bytes) : '',
    job.total_bytes ? `de ${sizeText(job.total_bytes)}` : '',
    job.speed_bytes_per_second ? `${sizeText(job.speed_bytes_per_second)}/s` : '',
    job.eta_seconds !== null && job.eta_seconds !== undefined ? `${job.eta_seconds} s` : '',
  ].filter(Boolean);
  return (
    <div className={`stack download-job-progress${cancelling ? ' download-job-progress--cancelled' : ''}`}>
      <span className="muted" aria-live="polite">{parts.join(' · ')}</span>
      <div className={`progress-bar${cancelling ? ' progress-bar--neutral' : ''}`} role="progressbar" aria-valuenow={cancelling ? 0 : progress} aria-valuemin={0} aria-valuemax={100}>
        <div className="progress-bar__fill" style={{ width: `${cancelling ? 0 : Math.max(0, Math.min(100, progress))}%` }} />
      </div>
    </div>
  );
}

function BatchResult({ jobs, total, onCancel, onReset }: { jobs: DownloadJob[]; total: number; onCancel: () => void; onReset: () => void }) {
  const { t } = useTranslation();
  const done = jobs.filter((j) => j.status === 'completed').length;
  const failed = jobs.filter((j) => j.status === 'failed').length;
  const running = jobs.some((j) => !isEnded(j.status));
  return (
    <div className="stack" role="status">
      <strong>{t('video.download.batchDone', { done, total })}</strong>
      <span className="muted">{failed > 0 ? t('video.download.batchFailed', { count: failed }) : t('video.download.batchRest')}</span>
      <div className="row">
        {running
          ? <button type="button" className="btn btn-secondary" onClick={onCancel}>{t('video.download.cancelPending')}</button>
          : <button type="button" className="btn btn-ghost" onClick={onReset}>{t('video.download.anotherSong')}</button>}
      </div>
    </div>
  );
}

function PlaylistPicker({
  preview, mode, setMode, selected, setSelected, thumbnailOf,
}: {
  preview: MediaProbeResult; mode: 'single' | 'playlist'; setMode: (m: 'single' | 'playlist') => void;
  selected: Set<string>; setSelected: (s: Set<string>) => void; thumbnailOf: (address: string | null) => string | null | undefined;
}) {
  const { t } = useTranslation();
  const entries = preview.playlist_entries;
  const n = entries.length;
  if (n === 0) return <p className="muted">{t('video.download.playlist.unavailable')}</p>;
  const toggle = (id: string) => {
    const next = new Set(selected);
    if (next.has(id)) next.delete(id);
    else next.add(id);
    setSelected(next);
  };
  let count = t('video.download.playlist.selected', { selected: selected.size, total: n });
  if (preview.playlist_truncated) {
    count += preview.playlist_total !== null
      ? t('video.download.playlist.firstOf', { count: n, total: preview.playlist_total })
      : t('video.download.playlist.atMost', { count: n });
  }
  return (
    <div className="stack playlist-picker">
      <div className="row">
        <button type="button" className={`btn ${mode === 'single' ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setMode('single')}>{t('video.download.playlist.single')}</button>
        <button type="button" className={`btn ${mode === 'playlist' ? 'btn-primary' : 'btn-secondary'}`} onClick={() => setMode('playlist')}>{t('video.download.playlist.all', { count: n })}</button>
      </div>
      {mode === 'playlist' && (
        <>
          <strong>{preview.playlist_title || t('video.download.playlist.title')}</strong>
          <span className="muted">{count}</span>
          {selected.size < n && (
            <div><button type="button" className="btn btn-ghost" onClick={() => setSelected(new Set(entries.map((e) => e.id)))}>{t('video.download.playlist.selectAll')}</button></div>
          )}
          <ol className="playlist-picker__list">
            {entries.map((e, i) => (
              <li key={e.id} className={`playlist-entry${selected.has(e.id) ? '' : ' playlist-entry--removed'}`}>
                <span className="playlist-entry__number">{i + 1}</span>
                {thumbnailOf(e.thumbnail_url) ? <img className="playlist-entry__thumb" src={thumbnailOf(e.thumbnail_url) ?? undefined} alt="" /> : <span className="playlist-entry__thumb" />}
                <span className="playlist-entry__text">
                  <span className="truncate">{e.title}</span>
                  <span className="muted truncate">{[e.uploader, durationText(e.duration_seconds)].filter(Boolean).join(' · ')}</span>
                </span>
                <label className="playlist-entry__toggle" title={selected.has(e.id) ? t('video.download.playlist.remove') : t('video.download.playlist.include')}>
                  <input type="checkbox" checked={selected.has(e.id)} aria-label={e.title} onChange={() => toggle(e.id)} />
                </label>
              </li>
            ))}
          </ol>
        </>
      )}
    </div>
  );
}

function DownloadFolderField({ value, onChange, disabled, onError }: { value: string; onChange: (v: string) => void; disabled: boolean; onError: (e: string) => void }) {
  const { t } = useTranslation();
  const [destination, setDestination] = useState('');
  const [system, setSystem] = useState('');
  const id = useId();
  useEffect(() => {
    Promise.all([invoke('get_download_destination'), invoke('get_system_downloads_directory')]).then(
      ([d, s]) => {
        setDestination(d ?? '');
        setSystem(s ?? '');
      },
      () => {},
    );
  }, []);
  const change = async () => {
    onError('');
    try {
      const path = await invoke('pick_directory', { title: t('video.download.folderLabel') });
      if (!path) return;
      let check = await invoke('validate_directory', { path, requireWritable: true });
      if (!check.exists) {
        if (!window.confirm(t('video.download.folderCreate'))) return;
        await invoke('create_directory', { path });
        check = await invoke('validate_directory', { path, requireWritable: true });
        if (!check.exists || !check.is_dir || !check.writable) return onError(check.message || t('video.download.folderPrepareFailed'));
        return onChange(check.normalized || path);
      }
      if (!check.is_dir || !check.writable) return onError(check.message || t('video.download.folderNotWritable'));
      onChange(check.normalized || path);
    } catch (err) {
      onError(hostMessage(err));
    }
  };
  const shown = value || destination || system || t('video.download.folderFallback');
  return (
    <div className="form-field">
      <label htmlFor={id}>{t('video.download.folderLabel')}</label>
      <div className="row media-download__folder">
        <input id={id} className="input" readOnly value={shown} title={shown} />
        <button type="button" className="btn btn-secondary" disabled={disabled} onClick={() => void change()}>{t('video.download.folderChange')}</button>
        {value && (
          <button type="button" className="btn btn-ghost" disabled={disabled} title={t('video.download.folderDefaultHint')} onClick={() => onChange('')}>{t('video.download.folderDefault')}</button>
        )}
      </div>
      <span className="form-hint">{value ? t('video.download.folderChosen') : t('video.download.folderHint')}</span>
    </div>
  );
}
