import type { HostEvent, LumantoHost } from '../../src/bridge/host';

type Handler = (e: HostEvent) => void;
type Reply = unknown | ((args: Record<string, unknown>) => unknown);

/** A stand-in for the object the host injects; commands answer from a table. */
export class FakeHost implements LumantoHost {
  label: string;
  calls: { cmd: string; args: Record<string, unknown> }[] = [];
  handlers = new Map<string, Set<Handler>>();
  replies = new Map<string, Reply>();
  /** Subscriptions resolve only when released, to model a slow bridge. */
  holdListen = false;
  private held: (() => void)[] = [];
  private nextId = 1;

  constructor(label = 'main') {
    this.label = label;
  }

  reply(cmd: string, value: Reply) {
    this.replies.set(cmd, value);
    return this;
  }

  async invoke(cmd: string, args: Record<string, unknown> = {}) {
    this.calls.push({ cmd, args });
    if (!this.replies.has(cmd)) throw `Command ${cmd} not found`;
    const r = this.replies.get(cmd);
    const value = typeof r === 'function' ? (r as (a: Record<string, unknown>) => unknown)(args) : r;
    return await value;
  }

  listen(event: string, handler: Handler): Promise<() => void> {
    const subscribe = () => {
      if (!this.handlers.has(event)) this.handlers.set(event, new Set());
      this.handlers.get(event)!.add(handler);
      return () => this.handlers.get(event)!.delete(handler);
    };
    if (!this.holdListen) return Promise.resolve(subscribe());
    return new Promise((resolve) => this.held.push(() => resolve(subscribe())));
  }

  releaseListens() {
    const h = this.held;
    this.held = [];
    h.forEach((f) => f());
  }

  emit(event: string, payload: unknown) {
    for (const h of [...(this.handlers.get(event) ?? [])]) h({ event, payload, id: this.nextId++ });
  }

  listenerCount(event: string) {
    return this.handlers.get(event)?.size ?? 0;
  }

  count(cmd: string) {
    return this.calls.filter((c) => c.cmd === cmd).length;
  }
}

export function installHost(h: FakeHost | undefined) {
  if (h) window.__LUMANTO_HOST__ = h;
  else delete window.__LUMANTO_HOST__;
  return h;
}
