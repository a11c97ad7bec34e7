#include "program/wiring.h"

#include "commands/command_table.h"
#include "components/components.h"
#include "downloads/downloads.h"
#include "feedback_queue/feedback_queue.h"
#include "platform_api/platform_api.h"
#include "updater/updater.h"
#include "pdf/editor/editor.h"
#include "pdf/pdf.h"
#include "images/images.h"
#include "music/music.h"
#include "curriculum/curriculum.h"
#include "webtools/webtools.h"

namespace lumanto::program {

namespace {

// Calls to the chat-completion service at once; more only queue at its rate limit.
constexpr std::size_t kAiRunsAtOnce = 4;

// The running installs as the shutdown dialog lists them; cancelling sets
// each job's flag, and the install puts the previous version back; the
// shutdown then waits for their threads.
app::ShutdownJobSource component_job_source(std::shared_ptr<components::ComponentJobs> jobs) {
  return {[jobs] {
            std::vector<app::ActiveJobSummary> out;
            for (auto& s : components::component_job_summaries(*jobs))
              out.push_back({std::move(s.id), "component", std::move(s.title), std::move(s.phase_label), s.progress});
            return out;
          },
          [jobs](core::Host&) {
            std::size_t n = components::running_component_jobs(*jobs);
            components::cancel_all_component_jobs(*jobs);
            return n;
          },
          [jobs] { jobs->join_threads(); }};
}

// The active downloads as the shutdown dialog lists them, the installer's
// download among them while it runs; each media download is cancelled with
// the reason app_shutdown and ends through its own stages, the installer's
// with "UPDATE_CANCELLED".
app::ShutdownJobSource download_job_source(std::shared_ptr<downloads::DownloadsState> state,
                                           std::shared_ptr<updater::UpdaterState> updates) {
  return {[state, updates] {
            std::vector<app::ActiveJobSummary> out;
            for (auto& job : downloads::active_download_jobs(*state))
              out.push_back({job.id, "download", job.display_title, job.phase_label.value_or(""),
                             job.progress.value_or(0)});
            // The status may still read "downloading" after a failed run.
            if (updates->download_running()) {
              auto s = updates->status.get();
              out.push_back({"update-download", "download", "Actualización " + s.available_version.value_or(""),
                             "Descargando actualización", s.download_progress.value_or(0)});
            }
            return out;
          },
          [state, updates](core::Host& host) {
            auto jobs = downloads::active_download_jobs(*state);
            for (auto& job : jobs)
              downloads::request_download_cancel(*state, host, job.id, downloads::CancellationReason::AppShutdown);
            return jobs.size() + (updates->cancel_download() ? 1 : 0);
          }};
}

// The install waits while any media download is live.
updater::UpdaterConfig updater_config(std::shared_ptr<downloads::DownloadsState> downloads) {
  updater::UpdaterConfig config;
  config.active_download_jobs = [downloads] { return downloads::active_download_jobs(*downloads).size(); };
  return config;
}

// The editor's OCR runs as the shutdown dialog lists them; cancelling ends
// each run, which puts its working copy back.
app::ShutdownJobSource editor_ocr_source(std::shared_ptr<pdf::editor::EditorSessions> sessions) {
  return {[sessions] {
            std::vector<app::ActiveJobSummary> out;
            for (auto& run : pdf::editor::running_ocr(*sessions))
              out.push_back({run.session_id, "tool", "OCR: " + run.file_name, "Reconociendo texto", 0});
            return out;
          },
          [sessions](core::Host&) { return pdf::editor::cancel_running_ocr(*sessions); }};
}

// Editor sessions whose edits are in no saved file: closing asks first, and
// once agreed closes them.
app::ShutdownJobSource editor_unsaved_source(std::shared_ptr<pdf::editor::EditorSessions> sessions) {
  return {[sessions] {
            std::vector<app::ActiveJobSummary> out;
            for (auto& s : pdf::editor::unsaved_editor_sessions(*sessions))
              out.push_back({s.session_id, "tool", "Editar PDF: " + s.file_name, "Hay cambios sin guardar", 0});
            return out;
          },
          [sessions](core::Host&) { return pdf::editor::discard_unsaved_editor_sessions(*sessions); }};
}

}  // namespace

ProgramState::ProgramState(core::Runtime& runtime)
    : connectivity(std::make_shared<app::Connectivity>()),
      bootstrap(std::make_shared<app::Bootstrap>(connectivity)),
      chat(std::make_shared<core::ChatClient>()),
      ai_lane(std::make_shared<core::TaskLane>(kAiRunsAtOnce)),
      tool_jobs(std::make_shared<core::ToolJobRegistry>()),
      component_jobs(std::make_shared<components::ComponentJobs>()),
      web_tools(std::make_shared<const webtools::WebToolsConfig>(webtools::WebToolsConfig::from_environment())),
      downloads(std::make_shared<downloads::DownloadsState>()),
      access_token(std::make_shared<platform_api::AccessTokenCache>()),
      updates(std::make_shared<updater::UpdaterState>(updater_config(downloads))),
      feedback_resend(std::make_shared<feedback_queue::FeedbackResender>(access_token, runtime)),
      editor_sessions(pdf::editor::make_editor_sessions()),
      image_lane(std::make_shared<core::TaskLane>(images::kImageJobsAtOnce, core::TaskLane::Pool::Blocking,
                                                  core::Runtime::GiveBack::Yes)),
      voice_installs(std::make_shared<music::VoiceInstalls>()),
      cv_store(std::make_shared<curriculum::CvStore>()) {
  app::register_shutdown_job_source(shutdown, app::ShutdownJobGroup::Downloads,
                                    download_job_source(downloads, updates));
  app::register_shutdown_job_source(shutdown, app::ShutdownJobGroup::Tools, app::tool_job_source(tool_jobs));
  app::register_shutdown_job_source(shutdown, app::ShutdownJobGroup::Components,
                                    component_job_source(component_jobs));
  app::register_shutdown_job_source(shutdown, app::ShutdownJobGroup::Tools, editor_ocr_source(editor_sessions));
  app::register_shutdown_job_source(shutdown, app::ShutdownJobGroup::Tools, editor_unsaved_source(editor_sessions));
  // Queued feedback goes out once the platform answers, and again each time
  // the connection comes back (and on its own timer while it stays up).
  connectivity->on_verdict([resend = std::weak_ptr(feedback_resend)](const app::ConnectivitySnapshot& s) {
    if (auto r = resend.lock()) (void)r->connection_changed(s.state == app::ConnectivityState::Online);
  });
}

commands::CommandTable build_command_table(ProgramState& state) {
  commands::CommandTable table;
  commands::register_app_commands(table);
  commands::register_settings_commands(table);
  commands::register_lifecycle_commands(table, state.shutdown, state.bootstrap, state.connectivity);
  commands::register_picker_commands(table);
  commands::register_file_commands(table);
  commands::register_pdf_commands(table, {state.tool_jobs, state.chat, state.ai_lane});
  commands::register_component_commands(table, state.component_jobs);
  commands::register_ai_tools_commands(table, state.chat, state.ai_lane, state.connectivity);
  commands::register_webtools_commands(table, state.web_tools);
  commands::register_downloads_commands(table, state.downloads, state.connectivity);
  commands::register_account_commands(table, state.access_token,
                                      [resend = state.feedback_resend] { (void)resend->trigger(); });
  commands::register_feedback_commands(table, state.access_token, state.feedback_resend);
  commands::register_updater_commands(table, state.updates, state.shutdown);
  commands::register_editor_commands(table, state.editor_sessions);
  commands::register_video_commands(table, state.tool_jobs, state.downloads, state.connectivity);
  commands::register_image_commands(table, {state.tool_jobs, state.image_lane});
  commands::register_music_commands(table, {state.tool_jobs, state.voice_installs}, state.downloads,
                                    state.connectivity);
  commands::register_curriculum_commands(table, state.cv_store);
  return table;
}

}  // namespace lumanto::program
