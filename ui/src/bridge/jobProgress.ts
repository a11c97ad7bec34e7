import type { ToolJobProgress } from './events';

export type JobView = {
  running: boolean;
  progress: number;
  message: string;
  resultPath: string | null;
  error: string | null;
};

export const IDLE_JOB: JobView = { running: false, progress: 0, message: '', resultPath: null, error: null };

/**
 * Follows one run of a tool through "lumanto://job-progress". Events are matched
 * by job id (a job left running by an earlier visit of the same screen must not
 * end this run); events that arrive before the run's reply are kept until the
 * id is known.
 */
export class JobFollower {
  private jobId: string | null = null;
  private awaiting = false;
  private buffered: ToolJobProgress[] = [];
  private chosenOutput = '';
  view: JobView = IDLE_JOB;

  constructor(readonly slug: string, private onChange: (v: JobView) => void) {}

  /** Called when a run starts; `output` is the path the user chose. */
  begin(output: string, start: { progress?: number; message?: string } = {}) {
    this.jobId = null;
    this.awaiting = true;
    this.buffered = [];
    this.chosenOutput = output;
    this.set({ running: true, progress: start.progress ?? 0, message: start.message ?? '', resultPath: null, error: null });
  }

  /** Forgets the last run's output and error; a run in progress goes on. */
  clearResult() {
    this.set({ ...this.view, resultPath: null, error: null });
  }

  /** Called with the run command's reply ({job_id} or anything else). */
  started(reply: unknown) {
    const id = reply && typeof reply === 'object' ? (reply as { job_id?: unknown }).job_id : undefined;
    this.awaiting = false;
    const pending = this.buffered;
    this.buffered = [];
    if (typeof id === 'string' && id) {
      this.jobId = id;
      for (const e of pending) if (e.job_id === id) this.apply(e);
    } else {
      // No id in the reply: follow the first job of this slug seen during the run.
      for (const e of pending) this.handle(e);
    }
  }

  /** The run command itself failed. */
  failed(text: string) {
    this.awaiting = false;
    this.buffered = [];
    this.set({ ...this.view, running: false, error: text || 'Error' });
  }

  handle(e: ToolJobProgress) {
    if (!e || e.tool_slug !== this.slug || !this.view.running) return;
    if (this.awaiting) {
      this.buffered.push(e);
      return;
    }
    if (this.jobId === null) {
      if (!e.job_id) return this.apply(e);
      this.jobId = e.job_id;
    }
    if (e.job_id !== undefined && e.job_id !== this.jobId) return;
    this.apply(e);
  }

  private apply(e: ToolJobProgress) {
    const base = { ...this.view, progress: e.progress ?? this.view.progress, message: e.message ?? '' };
    if (e.status === 'completed') {
      this.set({ ...base, running: false, resultPath: e.output_paths?.[0] ?? this.chosenOutput });
    } else if (e.status === 'failed') {
      // A failed job reports 100 %: the bar keeps where the work stopped.
      this.set({ ...base, progress: this.view.progress, running: false, error: e.error || e.message || 'Error' });
    } else if (e.status === 'cancelled') {
      this.set({ ...base, running: false });
    } else {
      this.set(base);
    }
  }

  private set(v: JobView) {
    this.view = v;
    this.onChange(v);
  }
}
