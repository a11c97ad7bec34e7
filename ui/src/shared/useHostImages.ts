import { useEffect, useRef, useState } from 'react';
import { invoke } from '../bridge/bridge';

// An image address from outside (a probed page's thumbnail, a typed photo address) may lead to
// this machine or its network under any name, at once or through a redirect. The web view never
// loads it: the host fetches it, judging every hop's address as its own fetch does, and answers
// the image as a data: URL (an image type only, within a size bound). The page shows only that.

/** Images fetched at once; a long list queues the rest. */
const AT_ONCE = 4;

/** Whether the host is asked for the address at all (https, no user name or password). */
function fetchable(address: string | null | undefined): address is string {
  if (!address) return false;
  try {
    const url = new URL(address);
    return url.protocol === 'https:' && url.username === '' && url.password === '';
  } catch {
    return false;
  }
}

/**
 * The data: URL of each image the host brought; undefined while it is on its way; null when
 * there is none to ask for, and when the host refused it or couldn't fetch it. Each address is
 * asked once for the life of the component.
 */
export function useHostImages(addresses: readonly (string | null | undefined)[]): (address: string | null | undefined) => string | null | undefined {
  const [images, setImages] = useState<ReadonlyMap<string, string | null>>(new Map());
  const asked = useRef(new Set<string>());
  const wanted = JSON.stringify([...new Set(addresses.filter(fetchable))]);

  useEffect(() => {
    const queue = (JSON.parse(wanted) as string[]).filter((a) => !asked.current.has(a));
    queue.forEach((a) => asked.current.add(a));
    let next = 0;
    const work = async () => {
      while (next < queue.length) {
        const address = queue[next++];
        const image = await invoke('get_public_image', { url: address }).then(
          (v) => (typeof v === 'string' && v.startsWith('data:image/') ? v : null),
          () => null,
        );
        setImages((old) => new Map(old).set(address, image));
      }
    };
    for (let i = 0; i < Math.min(AT_ONCE, queue.length); i++) void work();
  }, [wanted]);

  return (address) => {
    if (!fetchable(address)) return null;
    return images.has(address) ? images.get(address) : undefined;
  };
}
