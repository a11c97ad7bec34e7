import { useEffect, useState } from 'react';
import { useHostImages } from '../../shared/useHostImages';
import { isLocalCvPhoto } from './cvModel';

/** How long a typed photo address rests before the host is asked for it. */
const TYPING_PAUSE_MS = 500;

/**
 * The photo as the page may show it: a local photo (a data: URL) as it is; a typed https address
 * as the image the host fetched for it, or '' while it comes and when it can't be had; anything
 * else ''. The web view loads no image from outside.
 */
export function useCvPhoto(photoUrl: string | undefined): string {
  const url = (photoUrl ?? '').trim();
  const typed = url.toLowerCase().startsWith('https://') ? url : null;
  const [settled, setSettled] = useState<string | null>(null);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(typed), TYPING_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [typed]);
  const imageOf = useHostImages([settled]);
  if (isLocalCvPhoto(url)) return url;
  return typed !== null && typed === settled ? imageOf(typed) ?? '' : '';
}
