import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../../bridge/bridge';

// A thumbnail's address comes from the page being probed, so it may lead to this machine or
// its network under any name. The host resolves the name and judges every address as its own
// fetch does; an image is loaded only once the host judged its origin public.

/** The origin the host is asked about; null for an address never loaded (https only). */
function originOf(address: string | null | undefined): string | null {
  if (!address) return null;
  try {
    const url = new URL(address);
    if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
    return url.origin;
  } catch {
    return null;
  }
}

/**
 * Whether a thumbnail may be shown: false while its origin waits for the host's answer and when
 * the host refused it. Each distinct origin is asked once for the life of the panel.
 */
export function usePublicThumbnails(addresses: readonly (string | null | undefined)[]): (address: string | null | undefined) => boolean {
  const [judged, setJudged] = useState<ReadonlyMap<string, boolean>>(new Map());
  const asked = useRef(new Set<string>());
  const origins = [...new Set(addresses.map(originOf).filter((o): o is string => o !== null))].join(' ');

  useEffect(() => {
    for (const origin of origins ? origins.split(' ') : []) {
      if (asked.current.has(origin)) continue;
      asked.current.add(origin);
      invoke('is_public_web_address', { url: `${origin}/` })
        .then((ok) => ok === true, () => false)
        .then((ok) => setJudged((old) => new Map(old).set(origin, ok)));
    }
  }, [origins]);

  return (address) => {
    const origin = originOf(address);
    return origin !== null && judged.get(origin) === true;
  };
}
