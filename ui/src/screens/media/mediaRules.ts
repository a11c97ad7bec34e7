// The pure rules of the media tool pages: suggested names, the voice choice,
// the trim selection and its times.
import type { TtsVoice } from '../../bridge/commands';
import { buildOutputName } from '../../shared/outputName';

/** The suggested output of a speech run, from the text's first words. */
export function speechOutputName(text: string): string {
  const head = Array.from(text.trim()).slice(0, 40).join('');
  const cleaned = head.replace(/[<>:"|?*\\/]+/g, ' ').replace(/\s+/g, ' ').trim() || 'texto';
  return buildOutputName(`${cleaned}.txt`, 'speech.wav');
}

const IMAGE_OUTPUTS: Record<string, string> = {
  'heic-to-jpg': 'converted.jpg',
  'upscale-image': 'upscaled.png',
  'compress-image': 'compressed.jpg',
  'resize-image': 'resized.jpg',
};

export function imageDefaultOutput(slug: string, format: string): string {
  if (slug === 'convert-image') return `converted.${format || 'jpg'}`;
  return IMAGE_OUTPUTS[slug] ?? 'processed.jpg';
}

const VIDEO_OUTPUTS: Record<string, string> = {
  'compress-video': 'compressed.mp4',
  'trim-video': 'trimmed.mp4',
  'rotate-video': 'rotated.mp4',
  'extract-frames': 'frame_%04d.jpg',
  'add-subtitles': 'subtitled.mp4',
};

export function videoDefaultOutput(slug: string, format: string): string {
  if (slug === 'convert-video') return `converted.${format || 'mp4'}`;
  return VIDEO_OUTPUTS[slug] ?? 'processed.mp4';
}

/** The voice a speech page starts with. */
export function preferredVoice(voices: readonly TtsVoice[], language: string): string {
  const preferred = language.startsWith('en') ? 'en_US-lessac-medium' : 'es_ES-davefx-medium';
  if (voices.some((v) => v.id === preferred)) return preferred;
  return (voices.find((v) => v.engine === 'piper') ?? voices[0])?.id ?? 'system';
}

// The host names a voice's speed in Spanish at the end of its label.
const SPEEDS: Record<string, string> = { media: 'music.speed.medium', rápida: 'music.speed.fast' };

/** A voice's label with its speed, "(media)" or "(rápida)", in the interface's language. */
export function voiceLabel(label: string, t: (key: string) => string): string {
  return label.replace(/\((media|rápida)\)$/, (_, speed: string) => `(${t(SPEEDS[speed])})`);
}

export const MIN_SELECTION = 0.5;

export type Handle = 'start' | 'end';

/** A requested selection made valid: inside the clip, at least half a second long. */
export function normalizeTrim(duration: number, start: number, end: number, dragging: Handle = 'end'): [number, number] {
  const d = Math.max(duration, MIN_SELECTION);
  let s = Math.min(Math.max(start, 0), d - MIN_SELECTION);
  let e = Math.min(Math.max(s + MIN_SELECTION, end), d);
  if (e - s < MIN_SELECTION) {
    if (dragging === 'start') s = e - MIN_SELECTION;
    else e = s + MIN_SELECTION;
  }
  return [s, e];
}

function pad(n: number, width = 2): string {
  return String(n).padStart(width, '0');
}

/** Whole seconds as HH:MM:SS, for reading. */
export function clockText(seconds: number): string {
  const total = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  return `${pad(Math.floor(total / 3600))}:${pad(Math.floor((total % 3600) / 60))}:${pad(total % 60)}`;
}

/**
 * The time sent to the host: HH:MM:SS.mmm, so a selection inside one second
 * still has its end after its start.
 */
export function cutTimeText(seconds: number): string {
  const ms = Number.isFinite(seconds) && seconds > 0 ? Math.round(seconds * 1000) : 0;
  const whole = Math.floor(ms / 1000);
  return `${clockText(whole)}.${pad(ms % 1000, 3)}`;
}

/** The length of a selection as the host will cut it: from the two times as sent. */
export function selectionText(start: number, end: number): string {
  const ms = (v: number) => (Number.isFinite(v) && v > 0 ? Math.round(v * 1000) : 0);
  return cutTimeText(Math.max(0, ms(end) - ms(start)) / 1000);
}
