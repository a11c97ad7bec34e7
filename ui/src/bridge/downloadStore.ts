import i18n from '../i18n';
import { invoke, listen } from './bridge';
import type { ConnectivitySnapshot, DownloadJob } from './commands';
import type { EventName } from './events';

export const TERMINAL_STATUSES = ['completed', 'failed', 'cancelled', 'interrupted'];
export const isTerminal = (status: string) => TERMINAL_STATUSES.includes(status);

export const DOWNLOAD_EVENTS = [
  'lumanto://download-created',
  'lumanto://download-progress',
  'lumanto://download-status',
  'lumanto://download-completed',
  'lumanto://download-failed',
  'lumanto://download-cancelled',
  'lumanto://download-job-updated',
] as const satisfies readonly EventName[];

/** A download status in the interface's language; an unknown one as it is. */
export function downloadStatusLabel(status: string): string {
  return i18n.t(`app.downloadStatus.${status}`, { defaultValue: status });
}

const stamp = (j: DownloadJob) => j.updated_at ?? j.created_at ?? 0;

/** Whether an incoming copy of a job replaces the held one. */
export function acceptsUpdate(held: DownloadJob | undefined, incoming: DownloadJob): boolean {
  if (!held) return true;
  const hr = held.revision ?? 0;
  const ir = incoming.revision ?? 0;
  if (ir < hr) return false;
  if (isTerminal(held.status) && !isTerminal(incoming.status)) return false;
  if (ir === hr && stamp(incoming) < stamp(held)) return false;
  return true;
}

const UNKNOWN_CONNECTIVITY: ConnectivitySnapshot = {
  state: 'unknown',
  checked_at: 0,
  internet_ok: false,
  lumanto_api_ok: false,
};

export class DownloadStore {
  private jobs = new Map<string, DownloadJob>();
  private order: string[] = [];
  private list: readonly DownloadJob[] = Object.freeze([]);
  private conn: ConnectivitySnapshot = UNKNOWN_CONNECTIVITY;
  private drawer = false;
  private subscribed = false;
  private listeners = new Set<() => void>();

  subscribe = (cb: () => void): (() => void) => {
    this.listeners.add(cb);
    return () => this.listeners.delete(cb);
  };

  snapshot = (): readonly DownloadJob[] => this.list;
  job = (id: string): DownloadJob | undefined => this.jobs.get(id);
  connectivity = (): ConnectivitySnapshot => this.conn;
  drawerOpen = (): boolean => this.drawer;

  setDrawerOpen(open: boolean) {
    if (this.drawer === open) return;
    this.drawer = open;
    this.notify();
  }

  remove(id: string) {
    if (!this.jobs.delete(id)) return;
    this.order = this.order.filter((x) => x !== id);
    this.rebuild();
  }

  activeJobForTool(slug: string): DownloadJob | undefined {
    return this.list.find((j) => j.tool_slug === slug && !isTerminal(j.status));
  }

  newest(n = 20): DownloadJob[] {
    return [...this.list].sort((a, b) => stamp(b) - stamp(a)).slice(0, n);
  }

  /** Applies one job copy (from an event or the first list). Returns whether it was taken. */
  apply(job: DownloadJob): boolean {
    if (!job || typeof job.id !== 'string') return false;
    if (!acceptsUpdate(this.jobs.get(job.id), job)) return false;
    if (!this.jobs.has(job.id)) this.order.unshift(job.id);
    this.jobs.set(job.id, job);
    return true;
  }

  receive(job: DownloadJob) {
    if (this.apply(job)) this.rebuild();
  }

  /**
   * The first list is merged into what the store already holds: events that
   * arrived while the list was on its way may be newer than the list's copies.
   */
  load(list: DownloadJob[]) {
    const sorted = [...list].sort((a, b) => stamp(b) - stamp(a));
    for (const j of sorted) this.apply(j);
    this.rebuild();
  }

  setConnectivity(snapshot: ConnectivitySnapshot) {
    this.conn = snapshot;
    this.notify();
  }

  /** Back to the state of a freshly loaded page (the tests' fresh page). */
  reset() {
    this.jobs.clear();
    this.order = [];
    this.list = Object.freeze([]);
    this.conn = UNKNOWN_CONNECTIVITY;
    this.drawer = false;
    this.subscribed = false;
    this.listeners.clear();
  }

  async start() {
    if (this.subscribed) return;
    this.subscribed = true;
    try {
      for (const name of DOWNLOAD_EVENTS) {
        await listen(name, (e) => this.receive(e.payload));
      }
      await listen('lumanto://connectivity-changed', (e) => this.setConnectivity(e.payload));
    } catch (err) {
      console.warn('No se pudieron escuchar los eventos de descargas', err);
    }
    try {
      this.load(await invoke('list_download_jobs'));
    } catch {
      return;
    }
    try {
      this.conn = await invoke('get_connectivity');
    } catch {
      /* keeps the last snapshot */
    }
    this.notify();
  }

  private rebuild() {
    this.order.sort((a, b) => stamp(this.jobs.get(b)!) - stamp(this.jobs.get(a)!));
    this.list = Object.freeze(this.order.map((id) => this.jobs.get(id)!));
    this.notify();
  }

  private notify() {
    for (const cb of [...this.listeners]) cb();
  }
}

export const downloadStore = new DownloadStore();
