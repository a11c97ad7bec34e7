// Every host command the interface calls: its name, the arguments it takes and
// what it answers. `invoke` in bridge.ts accepts only the names listed here.

/** A command that takes no arguments. */
type NoArgs = undefined;
/** The interface does not read this reply (commands that only act). */
type Done = unknown;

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

export interface StartMediaDownloadRequest {
  tool_slug: string;
  url: string;
  output_directory: string | null;
  video_quality: string | null;
}

export interface MediaPlaylistEntry {
  id: string;
  title: string;
  url: string;
  duration_seconds: number | null;
  thumbnail_url: string | null;
  uploader: string | null;
}

/** What probe_media_url answers about an address. */
export interface MediaProbeResult {
  title: string | null;
  uploader: string | null;
  duration_seconds: number | null;
  extractor: string | null;
  id: string | null;
  thumbnail_url: string | null;
  playlist_detected: boolean;
  playlist_title: string | null;
  playlist_entries: MediaPlaylistEntry[];
  playlist_total: number | null;
  playlist_truncated: boolean;
}

export interface MediaCookiesStatus {
  has_cookies: boolean;
  has_session: boolean;
  path: string | null;
}

/** One running job as the shutdown confirmation lists it. */
export interface ShutdownJob {
  id: string;
  kind?: string;
  title: string;
  phase_label?: string;
  progress?: number;
}

/** What request_app_shutdown answers, and the payload of the confirmation event. */
export interface ShutdownConfirmation {
  decision?: string;
  active_jobs?: ShutdownJob[];
  total_count?: number;
  /** "update_install": asked before an update is installed, not before closing. */
  purpose?: string;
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
  error_code?: string | null;
  error_message?: string | null;
  last_checked_at?: number | null;
}

/** The part of a component record that decides whether it is ready. */
export interface ComponentInfo {
  id: string;
  status: string;
  executable_path?: string | null;
  source?: string | null;
  [key: string]: unknown;
}

/** What test_component answers: the outcome of running the component's executable. */
export interface ComponentHealth {
  healthy: boolean;
  message: string;
  version: string | null;
}

export interface ComponentProgress {
  component_id: string;
  job_id?: string;
  phase?: string;
  message?: string;
  percentage?: number | null;
  downloaded_bytes?: number | null;
  total_bytes?: number | null;
}

/** One row of list_components. */
export interface ComponentRecord extends ComponentInfo {
  display_name: string;
  description?: string;
  required_by?: string[];
  version?: string | null;
  estimated_size_bytes?: number | null;
  license_name?: string | null;
  license_url?: string | null;
  official_install_url?: string | null;
  can_install?: boolean;
  installable?: boolean;
  can_repair?: boolean;
  can_uninstall?: boolean;
  user_path?: string | null;
  active_job_id?: string | null;
  progress?: ComponentProgress | null;
}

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

/** Whether the AI tools can run now, as the host sees it. */
export type AiAvailability = 'ready' | 'no_internet' | 'api_key_missing' | 'api_key_invalid';

export interface AiChatMessage {
  role: 'user' | 'assistant';
  content: string;
}

/** One AI tool run; the options are those of the tool's slug (texts, a count, the chat history, the product facts). */
export interface AiToolRequest {
  slug: string;
  options: Record<string, unknown>;
}

export interface AiToolReply {
  text: string;
}

/** One run of a web tool that fetches pages; the options are the tool's (see the web screens). */
export interface WebToolRequest {
  slug: string;
  url?: string;
  urls?: string[];
  html?: string;
  input?: string;
  options: Record<string, unknown>;
}

export interface SeoCheck {
  name: string;
  ok: boolean;
  message: string;
  weight: number;
}

export interface WebMetaRow {
  name: string;
  value: string;
}

export interface BacklinkLink {
  href: string;
  anchor: string;
  rel: string;
  nofollow: boolean;
}

export interface BacklinkResult {
  source: string;
  found: boolean;
  error?: string;
  links?: BacklinkLink[];
}

/** The reply of run_web_tool: the fields of the tool that ran. */
export interface WebToolReply {
  text?: string;
  // seo-analyzer
  score?: number;
  checks?: SeoCheck[];
  summary?: Record<string, unknown>;
  // extract-meta-tags
  rows?: WebMetaRow[];
  tags?: Record<string, string>;
  // backlink-checker
  results?: BacklinkResult[];
  target?: string;
  found_count?: number;
  total_sources?: number;
  // sitemap-generator
  urls?: string[];
  xml?: string;
}

export interface PendingFeedback {
  local_id: string;
  /** "pending" until sent, "failed" when the platform refused it. */
  status?: string;
  created_at?: number;
}

export interface FeedbackReply {
  status?: string;
  local_id?: string;
}

export interface FeedbackArgs {
  category: string;
  message: string;
  wantResponse: boolean;
  diagnosticsConsent: boolean;
  currentScreen: string;
}

/** A file as the file dialogs answer it. */
export interface SelectedFile {
  path: string;
  name: string;
  size_bytes: number;
}

export interface ExternalTools {
  groq_configured?: boolean;
}

/** The option values of a PDF tool run (each tool reads the ones it uses). */
export interface PdfOptions {
  pages: string;
  degrees: number;
  margin_pt: number;
  password: string;
  text: string;
  lang: string;
  target_lang: string;
}

export interface PdfToolRequest {
  slug: string;
  input_paths: string[];
  output_path: string;
  options: PdfOptions;
}

/** The picture to read and Tesseract's language string (blank or absent: "spa+eng"). */
export interface OcrImageRequest {
  path: string;
  lang?: string | null;
}

/** An editing session over a working copy of one PDF (sizes of the first page, in points). */
export interface EditorSession {
  session_id: string;
  path: string;
  page_count: number;
  page_width_pt: number;
  page_height_pt: number;
}

/** One page as a PNG, with the size of the page as rendered, in points. */
export interface RenderedPage {
  page_index: number;
  width_px: number;
  height_px: number;
  scale: number;
  png_base64: string;
  page_width_pt: number;
  page_height_pt: number;
}

/** A block of text over a page; boxes in points from the rendered page's lower-left corner. */
export interface EditorTextObject {
  id: string;
  page_index: number;
  text: string;
  x: number;
  y: number;
  width: number;
  height: number;
  font_size: number;
  font_name: string | null;
  color_rgb: [number | null, number | null, number | null];
  mode: "direct" | "visual_replace";
  notes: string | null;
}

export interface PageScanInfo {
  page_index: number;
  looks_scanned: boolean;
  selectable_chars: number;
  tesseract_available: boolean;
}

export interface EditorTextEdit {
  object_id?: string | null;
  page_index: number;
  mode: "direct" | "visual_replace";
  new_text: string;
  x: number;
  y: number;
  width: number;
  height: number;
  font_size: number;
  color_rgb: [number, number, number];
  cover_previous: boolean;
  align?: string;
  allow_helvetica?: boolean;
}

export interface EditorPositionedText {
  page_index: number;
  text: string;
  x: number;
  y: number;
  font_size: number;
  color_rgb: [number, number, number];
}

export interface EditorPositionedShape {
  page_index: number;
  x: number;
  y: number;
  width: number;
  height: number;
  fill_rgb: [number, number, number];
}

/** The option values of a video tool run (each tool reads the ones it uses). */
export interface VideoToolOptions {
  url?: string;
  start?: string;
  end?: string;
  crf?: number;
  format?: string;
  degrees?: number;
  fps?: number;
  subtitle_path?: string;
  burn_subs?: boolean;
}

export interface VideoToolRequest {
  slug: string;
  input_path: string | null;
  output_path: string;
  options: VideoToolOptions;
}

export interface ImageToolOptions {
  format?: string;
  quality?: number;
  width?: number;
  height?: number;
  keep_aspect?: boolean;
  scale?: number;
}

export interface ImageToolRequest {
  slug: string;
  input_path: string;
  output_path: string;
  options: ImageToolOptions;
}

export interface MusicToolRequest {
  slug: string;
  output_path: string;
  options: { url?: string; text?: string; voice?: string };
}

/** One speech voice: the system voice (engine "sapi"), a catalogue Piper voice or a custom one. */
export interface TtsVoice {
  id: string;
  label: string;
  language: string;
  quality: string;
  installed: boolean;
  model_path: string | null;
  engine: 'sapi' | 'piper';
}

/** What a command that starts a tool job answers. */
export interface JobStarted {
  job_id?: string;
}

/** A stored résumé as the host answers it. */
export interface CvDocument {
  id: string;
  title: string;
  templateSlug: string;
  language: string;
  content: unknown;
  createdAt: string;
  updatedAt: string;
}

export interface CreateCvDocumentRequest {
  title: string;
  template_slug: string;
  language?: string;
  content: unknown;
}

interface Command<A, R> {
  args: A;
  reply: R;
}

export interface Commands {
  // Start-up, connection, shutdown
  get_bootstrap_progress: Command<NoArgs, BootstrapProgress>;
  get_app_version: Command<NoArgs, string>;
  get_connectivity: Command<NoArgs, ConnectivitySnapshot>;
  recheck_connectivity: Command<NoArgs, Done>;
  request_app_shutdown: Command<NoArgs, ShutdownConfirmation>;
  cancel_app_shutdown: Command<NoArgs, Done>;
  confirm_app_shutdown: Command<NoArgs, Done>;

  // Account
  account_login: Command<{ email: string; password: string; remember: boolean }, Done>;
  account_register: Command<{ email: string; password: string }, Done>;
  account_logout: Command<NoArgs, Done>;
  account_change_password: Command<{ currentPassword: string; newPassword: string }, Done>;
  account_forgot_password: Command<{ email: string }, Done>;

  // Settings and folders
  get_settings: Command<NoArgs, AppSettings>;
  save_settings: Command<{ settings: AppSettings }, AppSettings>;
  get_download_destination: Command<NoArgs, string>;
  get_system_downloads_directory: Command<NoArgs, string>;
  pick_directory: Command<{ title: string }, string | null>;
  validate_directory: Command<{ path: string; requireWritable: boolean }, DirectoryCheck>;
  create_directory: Command<{ path: string }, Done>;
  open_directory: Command<{ path: string }, Done>;
  open_logs_folder: Command<NoArgs, Done>;
  open_data_folder: Command<NoArgs, Done>;

  // AI key
  get_groq_status: Command<NoArgs, GroqStatus>;
  save_groq_key: Command<{ apiKey: string }, GroqStatus>;
  test_groq_connection: Command<NoArgs, GroqStatus>;
  delete_groq_key: Command<NoArgs, Done>;
  detect_external_tools: Command<NoArgs, ExternalTools>;

  // AI tools
  get_ai_availability: Command<NoArgs, AiAvailability>;
  run_ai_tool: Command<{ request: AiToolRequest }, AiToolReply>;

  // Web tools
  run_web_tool: Command<{ request: WebToolRequest }, WebToolReply>;
  is_public_web_address: Command<{ url: string }, boolean>;
  // An image of the public web as a data: URL, fetched by the host (every hop judged).
  get_public_image: Command<{ url: string }, string>;

  // Components
  list_components: Command<NoArgs, ComponentRecord[]>;
  // install, update and repair start the same install job and answer its id
  install_component: Command<{ componentId: string }, string>;
  update_component: Command<{ componentId: string }, string>;
  repair_component: Command<{ componentId: string }, string>;
  cancel_component_install: Command<{ jobId: string }, Done>;
  test_component: Command<{ componentId: string }, ComponentHealth>;
  uninstall_component: Command<{ componentId: string }, Done>;
  pick_executable_path: Command<NoArgs, string | null>;
  set_user_component_path: Command<{ componentId: string; path: string }, Done>;
  clear_user_component_path: Command<{ componentId: string }, Done>;

  // Updates
  updater_get_status: Command<NoArgs, UpdateStatus>;
  updater_check: Command<NoArgs, UpdateStatus>;
  updater_download: Command<NoArgs, UpdateStatus>;
  updater_cancel_download: Command<NoArgs, UpdateStatus>;
  updater_install: Command<{ cancelJobs?: boolean }, UpdateStatus>;
  updater_dismiss: Command<NoArgs, UpdateStatus>;

  // Feedback
  list_pending_feedback: Command<NoArgs, PendingFeedback[]>;
  submit_feedback: Command<FeedbackArgs, FeedbackReply>;
  delete_pending_feedback: Command<{ localId: string }, Done>;

  // Downloads
  list_download_jobs: Command<NoArgs, DownloadJob[]>;
  cancel_download_job: Command<{ id: string }, Done>;
  start_media_download: Command<{ request: StartMediaDownloadRequest }, DownloadJob>;
  probe_media_url: Command<{ url: string }, MediaProbeResult>;
  get_download_job: Command<{ id: string }, DownloadJob | null>;
  list_active_downloads: Command<NoArgs, DownloadJob[]>;
  get_media_cookies_status: Command<NoArgs, MediaCookiesStatus>;
  pick_media_cookies_file: Command<NoArgs, MediaCookiesStatus>;
  capture_firefox_media_cookies: Command<NoArgs, MediaCookiesStatus>;
  clear_media_cookies: Command<NoArgs, Done>;

  // Files and outputs
  get_file_size: Command<{ path: string }, number>;
  open_output_file: Command<{ path: string }, Done>;
  open_output_folder: Command<{ path: string }, Done>;

  // PDF
  // The pickers take the dialog's title in the interface's language; without
  // one the host shows its built-in title.
  select_pdf_files: Command<{ title?: string } | NoArgs, SelectedFile[]>;
  select_tool_files: Command<{ filterName: string; extensions: string[]; title?: string }, SelectedFile[]>;
  choose_pdf_output: Command<{ defaultName: string; title?: string }, string | null>;
  pdf_page_count: Command<{ path: string }, number>;
  pdf_page_thumbnails: Command<{ path: string }, string[]>;
  merge_pdf_files: Command<{ inputPaths: string[]; outputPath: string }, JobStarted>;
  run_pdf_tool: Command<{ request: PdfToolRequest }, JobStarted>;
  cancel_pdf_job: Command<{ jobId: string }, Done>;
  ocr_image_to_text: Command<{ request: OcrImageRequest }, string>;

  // PDF editor
  editor_open: Command<{ path: string }, EditorSession>;
  editor_render_page: Command<{ sessionId: string; pageIndex: number; scale: number }, RenderedPage>;
  editor_text_objects: Command<{ sessionId: string; pageIndex: number }, EditorTextObject[]>;
  editor_page_scan_info: Command<{ sessionId: string; pageIndex: number }, PageScanInfo>;
  editor_apply_text_edit: Command<{ sessionId: string; edit: EditorTextEdit }, null>;
  editor_add_text: Command<{ sessionId: string; text: EditorPositionedText }, null>;
  editor_add_shape: Command<{ sessionId: string; shape: EditorPositionedShape }, null>;
  editor_run_ocr: Command<{ sessionId: string; lang?: string | null }, EditorSession>;
  editor_save: Command<{ sessionId: string; outputPath: string }, null>;
  editor_close: Command<{ sessionId: string }, null>;
  /** Typed text not yet applied: closing the window asks about the session. */
  editor_set_typed: Command<{ sessionId: string; typed: boolean }, null>;

  // Media pickers (the subtitle picker always shows its built-in title)
  select_video_files: Command<{ title?: string } | NoArgs, SelectedFile[]>;
  select_image_files: Command<{ title?: string } | NoArgs, SelectedFile[]>;
  select_subtitle_file: Command<NoArgs, string | null>;

  // Media tools
  run_video_tool: Command<{ request: VideoToolRequest }, JobStarted>;
  probe_video_duration: Command<{ path: string }, number>;
  run_image_tool: Command<{ request: ImageToolRequest }, JobStarted>;
  read_image_size: Command<{ path: string }, { width: number; height: number }>;
  run_music_tool: Command<{ request: MusicToolRequest }, JobStarted>;
  list_tts_voices: Command<NoArgs, TtsVoice[]>;
  ensure_tts_voice: Command<{ voiceId: string }, TtsVoice>;
  // Résumé studio (exports answer the written path)
  list_cv_documents: Command<NoArgs, CvDocument[]>;
  get_cv_document: Command<{ id: string }, CvDocument>;
  create_cv_document: Command<{ request: CreateCvDocumentRequest }, CvDocument>;
  save_cv_document: Command<{ request: { document: CvDocument } }, CvDocument>;
  delete_cv_document: Command<{ id: string }, null>;
  export_cv_json: Command<{ request: { content: unknown; output_path: string } }, string>;
  export_cv_docx: Command<{ request: { content: unknown; output_path: string; accent?: string } }, string>;
  export_cv_pdf: Command<{ request: { html: string; output_path: string } }, string>;
}

export type CommandName = keyof Commands;
export type CommandArgs<C extends CommandName> = Commands[C]['args'];
export type CommandReply<C extends CommandName> = Commands[C]['reply'];

/** The argument list of `invoke(cmd, …)`: none for a command without arguments. */
export type CommandArgList<C extends CommandName> = CommandArgs<C> extends NoArgs ? [args?: NoArgs] : [args: CommandArgs<C>];

/** Commands that start a tool job followed through job-progress events. */
export type JobCommand = 'merge_pdf_files' | 'run_pdf_tool' | 'run_video_tool' | 'run_image_tool' | 'run_music_tool';
