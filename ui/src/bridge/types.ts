export interface BootstrapProgress {
  stage: string;
  percent: number;
  label: string;
}

export interface DownloadJob {
  id: string;
  tool_slug: string;
  status: string;
  revision?: number | null;
  updated_at?: number | null;
  created_at?: number | null;
  progress?: number | null;
  phase_label?: string | null;
  display_title?: string | null;
  source_title?: string | null;
  final_filename?: string | null;
  downloaded_bytes?: number | null;
  total_bytes?: number | null;
  speed_bytes_per_second?: number | null;
  eta_seconds?: number | null;
  output_path?: string | null;
  error_message?: string | null;
}

export interface ConnectivitySnapshot {
  state: string;
  checked_at: number;
  internet_ok: boolean;
  lumanto_api_ok: boolean;
  message?: string | null;
}

export interface UpdateStatus {
  status: string;
  current_version?: string | null;
  available_version?: string | null;
  channel?: string | null;
  mandatory?: boolean | null;
  notes?: string | null;
  download_progress?: number | null;
  error_message?: string | null;
}

export interface ToolJobProgress {
  job_id?: string;
  tool_slug: string;
  status: string;
  progress?: number;
  message?: string;
  output_paths?: string[];
  error?: string | null;
}

export interface ShutdownJob {
  id: string;
  title: string;
  phase_label?: string;
  progress?: number;
}
