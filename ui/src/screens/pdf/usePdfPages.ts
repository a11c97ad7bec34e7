import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge/bridge';
import { hostText } from '../../shared/hostText';

export interface PagePickerProps {
  /** The first chosen file. */
  path: string | null | undefined;
  /** The text of the pages option. */
  value: string;
  onChange: (text: string) => void;
}

export interface PdfPages {
  /** 0 until known, and when the count could not be read. */
  count: number;
  /** Base64 PNG texts in page order; may be shorter than count. */
  thumbs: string[];
  loading: boolean;
  thumbsFailed: boolean;
  /** Why the count or the thumbnails failed, in the interface's words; '' when they did not. */
  failure: string;
}

interface Loaded extends PdfPages {
  path: string | null;
}

function fresh(path: string | null): Loaded {
  return { path, count: 0, thumbs: [], loading: path !== null, thumbsFailed: false, failure: '' };
}

/**
 * Page count and thumbnails of one PDF. `onCount` runs once the count of a new
 * path is known. Replies for a path that is no longer shown are dropped.
 */
export function usePdfPages(path: string | null | undefined, onCount?: (count: number) => void): PdfPages {
  const key = path || null;
  const [state, setState] = useState<Loaded>(() => fresh(key));
  const onCountRef = useRef(onCount);
  onCountRef.current = onCount;

  useEffect(() => {
    setState(fresh(key));
    if (key === null) return;
    let live = true;
    void (async () => {
      let count: number;
      try {
        const n = await invoke('pdf_page_count', { path: key });
        if (!Number.isInteger(n) || n < 1) throw new Error('invalid page count');
        count = n;
      } catch (error) {
        if (live) setState({ ...fresh(key), loading: false, thumbsFailed: true, failure: error instanceof Error ? '' : hostText(error) });
        return;
      }
      if (!live) return;
      setState({ ...fresh(key), count });
      onCountRef.current?.(count);
      let thumbs: string[] = [];
      let thumbsFailed = false;
      let failure = '';
      try {
        const list = await invoke('pdf_page_thumbnails', { path: key });
        if (!Array.isArray(list)) throw new Error('invalid thumbnails');
        thumbs = list.map((s) => (typeof s === 'string' ? s : ''));
      } catch (error) {
        thumbsFailed = true;
        failure = error instanceof Error ? '' : hostText(error);
      }
      if (live) setState({ path: key, count, thumbs, loading: false, thumbsFailed, failure });
    })();
    return () => {
      live = false;
    };
  }, [key]);

  // Until the effect has run for a new path, show that path as freshly loading.
  const s = state.path === key ? state : fresh(key);
  return { count: s.count, thumbs: s.thumbs, loading: s.loading, thumbsFailed: s.thumbsFailed, failure: s.failure };
}

/** A host reason as a sentence of its own: without the kind mark, with its full stop. */
export function asSentence(reason: string): string {
  const text = reason.replace(/^PDF: /, '').trim();
  if (!text) return '';
  return /[.!?…]$/.test(text) ? text : `${text}.`;
}

/** The host renders the thumbnails of at most this many first pages. */
export const THUMBNAIL_PAGE_LIMIT = 200;

/**
 * What the pickers say about the thumbnails: nothing, that they failed, or that
 * only the first `shown` came (the host stops a run that takes too long and
 * answers the pages finished by then).
 */
export type ThumbnailNote = null | 'failed' | { failed: string } | { shown: number };

// The host's word for a missing Ghostscript, which the dictionary's own text explains.
const NO_GHOSTSCRIPT = /Ghostscript no está|Componente no disponible/;

export function thumbnailNote(p: PdfPages): ThumbnailNote {
  if (p.count === 0 || p.loading) return null;
  if (p.thumbsFailed) return p.failure && !NO_GHOSTSCRIPT.test(p.failure) ? { failed: asSentence(p.failure) } : 'failed';
  if (p.thumbs.length < Math.min(p.count, THUMBNAIL_PAGE_LIMIT)) return { shown: p.thumbs.length };
  return null;
}
