import type { CommandArgList, CommandName, CommandReply } from './commands';
import type { EventName, EventPayload } from './events';
import { host, type HostEvent } from './host';

export type { HostEvent } from './host';
export type Unlisten = () => void;

const noop: Unlisten = () => {};

/** True when the page runs inside a host window. */
export function isHosted(): boolean {
  return host() !== undefined;
}

/** Calls a host command; rejects with the host's error text (a string). */
export async function invoke<C extends CommandName>(cmd: C, ...[args]: CommandArgList<C>): Promise<CommandReply<C>> {
  const h = host();
  if (!h) throw 'Lumanto no está disponible fuera del programa';
  return (await h.invoke(cmd, (args ?? {}) as Record<string, unknown>)) as CommandReply<C>;
}

/** Subscribes to a host event; resolves with the unsubscribe operation. */
export async function listen<E extends EventName>(event: E, handler: (e: HostEvent<EventPayload<E>>) => void): Promise<Unlisten> {
  const h = host();
  if (!h) throw 'Lumanto no está disponible fuera del programa';
  const un = await h.listen(event, handler as (e: HostEvent) => void);
  return typeof un === 'function' ? un : noop;
}

/** Like listen, but never rejects: outside the host or on failure it gives a do-nothing unsubscribe. */
export async function listenIfHosted<E extends EventName>(event: E, handler: (e: HostEvent<EventPayload<E>>) => void): Promise<Unlisten> {
  if (!isHosted()) return noop;
  try {
    return await listen(event, handler);
  } catch (err) {
    console.warn(`No se pudo escuchar el evento ${event}`, err);
    return noop;
  }
}

/** Text of a thrown value: the host rejects with strings, other code throws Errors. */
export function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/**
 * Holds a subscription for a component's lifetime. The subscription promise may
 * resolve after the component is gone; then it is released at once.
 */
export function holdSubscription(pending: Promise<Unlisten>): Unlisten {
  let released = false;
  let un: Unlisten | null = null;
  pending.then(
    (fn) => {
      if (released) fn();
      else un = fn;
    },
    () => {},
  );
  return () => {
    if (released) return;
    released = true;
    un?.();
    un = null;
  };
}
