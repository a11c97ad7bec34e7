// Every host event the interface listens to, with its payload. `listen` in
// bridge.ts accepts only the names listed here.
import type { BootstrapProgress, ComponentProgress, ConnectivitySnapshot, DownloadJob, ShutdownConfirmation } from './commands';

export type { ShutdownJob } from './commands';

export interface ToolJobProgress {
  job_id?: string;
  tool_slug: string;
  status: string;
  progress?: number;
  message?: string;
  output_paths?: string[];
  error?: string | null;
}

export interface ComponentStatusChange {
  component_id?: string;
  status?: string;
}

export interface ComponentFailure {
  component_id?: string;
  error?: string;
}

export interface Events {
  'bootstrap://progress': BootstrapProgress;
  'lumanto://connectivity-changed': ConnectivitySnapshot;
  'lumanto://job-progress': ToolJobProgress;
  'lumanto://component-progress': ComponentProgress;
  'lumanto://component-status': ComponentStatusChange;
  'lumanto://component-error': ComponentFailure;
  'lumanto://shutdown-confirmation-required': ShutdownConfirmation;
  'lumanto://shutdown-progress': { message?: string };
  'lumanto://shutdown-cancelled': unknown;
  'lumanto://shutdown-ready': unknown;
  'lumanto://download-created': DownloadJob;
  'lumanto://download-progress': DownloadJob;
  'lumanto://download-status': DownloadJob;
  'lumanto://download-completed': DownloadJob;
  'lumanto://download-failed': DownloadJob;
  'lumanto://download-cancelled': DownloadJob;
  'lumanto://download-job-updated': DownloadJob;
}

export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E];
