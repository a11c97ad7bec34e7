export interface AppSettings {
  output_folder: string;
  language: string;
  start_with_windows: boolean;
  ffmpeg_path?: string;
  ytdlp_path?: string;
  piper_path?: string;
  libreoffice_path?: string;
  tesseract_path?: string;
  ghostscript_path?: string;
  groq_api_key?: string;
  [key: string]: unknown;
}

export interface DirectoryCheck {
  exists: boolean;
  is_dir: boolean;
  writable: boolean;
  message?: string | null;
  normalized?: string | null;
}

export interface GroqStatus {
  configured: boolean;
  masked_key?: string | null;
  last_validated_at?: number | null;
  last_ok?: boolean | null;
}
