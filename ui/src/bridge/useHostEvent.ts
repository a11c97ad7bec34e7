import { useEffect, useRef } from 'react';
import { holdSubscription, listen, listenIfHosted, type HostEvent } from './bridge';
import type { EventName, EventPayload } from './events';

/** Listens to a host event while the component is mounted. */
export function useHostEvent<E extends EventName>(
  event: E,
  handler: (payload: EventPayload<E>, e: HostEvent<EventPayload<E>>) => void,
  opts: { ifHosted?: boolean } = {},
) {
  const ref = useRef(handler);
  ref.current = handler;
  const ifHosted = opts.ifHosted ?? false;
  useEffect(() => {
    const on = (e: HostEvent<EventPayload<E>>) => ref.current(e.payload, e);
    const pending = ifHosted ? listenIfHosted(event, on) : listen(event, on);
    return holdSubscription(pending);
  }, [event, ifHosted]);
}
