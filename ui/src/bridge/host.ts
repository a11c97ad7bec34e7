// The object the host injects into app-scheme pages before any script runs.
export interface HostEvent<T = unknown> {
  event: string;
  payload: T;
  id: number;
}

export interface LumantoHost {
  label: 'splash' | 'main' | string;
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<() => void>;
  opener?: {
    openUrl(url: string): Promise<void>;
    revealItemInDir(path: string): Promise<void>;
  };
  shell?: { open(address: string): Promise<void> };
}

declare global {
  interface Window {
    __LUMANTO_HOST__?: LumantoHost;
  }
}

export function host(): LumantoHost | undefined {
  return typeof window === 'undefined' ? undefined : window.__LUMANTO_HOST__;
}
