// The download panel's rules that don't need React: the primary action by the
// job's status, the texts of sizes and durations, the start request.
import type { DownloadJob, StartMediaDownloadRequest } from '../../../bridge/commands';

export type MediaKind = 'audio' | 'video';

export const VIDEO_QUALITIES = ['best', '2160', '1440', '1080', '720', '480', '360'] as const;

const ENDED = ['completed', 'failed', 'cancelled', 'interrupted'];
export const isEnded = (status: string | undefined) => !!status && ENDED.includes(status);

export interface PrimaryAction {
  /** An i18n key and its values. */
  key: string;
  values?: Record<string, unknown>;
  enabled: boolean;
  cancel: boolean;
  press: 'start' | 'open' | null;
}

/** What the primary button says and does for the current job. */
export function primaryAction(job: DownloadJob | undefined, kind: MediaKind): PrimaryAction {
  const start: PrimaryAction = { key: kind === 'audio' ? 'video.download.startAudio' : 'video.download.startVideo', enabled: true, cancel: false, press: 'start' };
  if (!job) return start;
  switch (job.status) {
    case 'resolving_metadata':
      return { key: 'video.download.analyzing', enabled: false, cancel: true, press: null };
    case 'queued':
    case 'waiting_for_network':
      return { key: 'video.download.queued', enabled: false, cancel: true, press: null };
    case 'downloading':
      return { key: 'video.download.downloading', values: { percent: Math.round(job.progress ?? 0) }, enabled: false, cancel: true, press: null };
    case 'processing':
    case 'merging':
    case 'converting':
    case 'finalizing':
      return { key: 'video.download.processing', enabled: false, cancel: true, press: null };
    case 'cancelling':
      return { key: 'video.download.cancellingShort', enabled: false, cancel: false, press: null };
    case 'completed':
      return { key: 'video.download.openFile', enabled: !!job.output_path, cancel: false, press: 'open' };
    case 'cancelled':
    case 'failed':
    case 'interrupted':
      return { key: 'video.download.retry', enabled: true, cancel: false, press: 'start' };
    default:
      return start;
  }
}

/** minutes:seconds with two-digit seconds. */
export function durationText(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds < 0) return '';
  const s = Math.round(seconds);
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

export const isWebAddress = (text: string) => /^https?:\/\//i.test(text.trim());

const orNull = (text: string) => (text.trim() === '' ? null : text.trim());

export function startRequest(slug: string, url: string, folder: string, kind: MediaKind, quality: string): StartMediaDownloadRequest {
  return { tool_slug: slug, url: url.trim(), output_directory: orNull(folder), video_quality: kind === 'video' ? orNull(quality) : null };
}

/** The placeholder key of a slug's address field. */
export function placeholderKey(slug: string): string {
  if (slug.includes('instagram')) return 'video.download.placeholderInstagram';
  if (slug.includes('facebook')) return 'video.download.placeholderFacebook';
  return 'video.download.placeholderYoutube';
}

export const needsCookies = (slug: string) => slug.includes('instagram') || slug.includes('facebook');
