import { useEffect, useRef } from 'react';
import { holdSubscription, listen, listenIfHosted, type HostEvent } from './bridge';

/** Listens to a host event while the component is mounted. */
export function useHostEvent<T>(event: string, handler: (payload: T, e: HostEvent<T>) => void, opts: { ifHosted?: boolean } = {}) {
  const ref = useRef(handler);
  ref.current = handler;
  const ifHosted = opts.ifHosted ?? false;
  useEffect(() => {
    const on = (e: HostEvent<T>) => ref.current(e.payload, e);
    const pending = ifHosted ? listenIfHosted<T>(event, on) : listen<T>(event, on);
    return holdSubscription(pending);
  }, [event, ifHosted]);
}
