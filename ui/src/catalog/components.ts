/** Outside components a tool needs ready before it runs, in this order. */
const NEEDS: Record<string, readonly string[]> = {};
const need = (ids: string[], slugs: string[]) => slugs.forEach((s) => (NEEDS[s] = ids));
need(['ghostscript'], ['pdf-to-jpg', 'pdf-to-pdfa', 'protect-pdf', 'edit-pdf']);
need(['libreoffice'], ['word-to-pdf', 'excel-to-pdf', 'powerpoint-to-pdf', 'pdf-to-word', 'pdf-to-powerpoint', 'html-to-pdf', 'export-cv-pdf']);
need(['tesseract'], ['ocr-to-text']);
need(['ffmpeg'], ['heic-to-jpg', 'compress-video', 'convert-video', 'trim-video', 'rotate-video', 'extract-frames', 'add-subtitles']);
need(['yt-dlp', 'ffmpeg'], ['download-youtube-mp3', 'download-youtube-mp4', 'download-instagram-mp4', 'download-facebook-mp4']);

export interface ComponentInfo {
  id: string;
  status: string;
  executable_path?: string | null;
  source?: string | null;
  [key: string]: unknown;
}

export function requiredComponents(slug: string): string[] {
  return [...(NEEDS[slug] ?? [])];
}

const NOT_READY = ['downloading', 'verifying', 'installing', 'not_installed', 'license_restricted', 'failed', 'unsupported'];

export function isComponentReady(info: ComponentInfo | undefined | null): boolean {
  if (!info) return false;
  if (NOT_READY.includes(info.status)) return false;
  return (
    info.status === 'installed' ||
    info.status === 'repair_required' ||
    !!info.executable_path ||
    ['system', 'user_provided', 'managed'].includes(info.source ?? '')
  );
}

export function missingComponents(slug: string, list: readonly ComponentInfo[]): string[] {
  return requiredComponents(slug).filter((id) => !isComponentReady(list.find((c) => c.id === id)));
}
