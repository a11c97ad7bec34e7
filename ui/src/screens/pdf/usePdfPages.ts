import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../bridge/bridge';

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
}

interface Loaded extends PdfPages {
  path: string | null;
}

function fresh(path: string | null): Loaded {
  return { path, count: 0, thumbs: [], loading: path !== null, thumbsFailed: false };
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
        if (!Number.isInteger(n) || n < 1) throw 'invalid page count';
        count = n;
      } catch {
        if (live) setState({ ...fresh(key), loading: false, thumbsFailed: true });
        return;
      }
      if (!live) return;
      setState({ ...fresh(key), count });
      onCountRef.current?.(count);
      let thumbs: string[] = [];
      let thumbsFailed = false;
      try {
        const list = await invoke('pdf_page_thumbnails', { path: key });
        if (!Array.isArray(list)) throw 'invalid thumbnails';
        thumbs = list.map((s) => (typeof s === 'string' ? s : ''));
      } catch {
        thumbsFailed = true;
      }
      if (live) setState({ path: key, count, thumbs, loading: false, thumbsFailed });
    })();
    return () => {
      live = false;
    };
  }, [key]);

  // Until the effect has run for a new path, show that path as freshly loading.
  const s = state.path === key ? state : fresh(key);
  return { count: s.count, thumbs: s.thumbs, loading: s.loading, thumbsFailed: s.thumbsFailed };
}

/** The host renders the thumbnails of at most this many first pages. */
export const THUMBNAIL_PAGE_LIMIT = 200;

/**
 * What the pickers say about the thumbnails: nothing, that they failed, or that
 * only the first `shown` came (the host stops a run that takes too long and
 * answers the pages finished by then).
 */
export type ThumbnailNote = null | 'failed' | { shown: number };

export function thumbnailNote(p: PdfPages): ThumbnailNote {
  if (p.count === 0 || p.loading) return null;
  if (p.thumbsFailed) return 'failed';
  if (p.thumbs.length < Math.min(p.count, THUMBNAIL_PAGE_LIMIT)) return { shown: p.thumbs.length };
  return null;
}
