#pragma once
// The one wiring place: the program builds each subsystem's state here,
// registers the subsystem's commands with that state, and hands every
// long-running job source to the shutdown coordinator. Adding a subsystem
// means one field, one registration call and, for long jobs, one source.
#include <memory>

#include "app/bootstrap.h"
#include "app/connectivity.h"
#include "app/shutdown.h"
#include "commands/dispatcher.h"
#include "commands/subsystem_states.h"
#include "core/chat_client.h"
#include "core/runtime.h"
#include "core/tool_jobs.h"

namespace lumanto::program {

struct ProgramState {
  // Builds every state and registers its job sources with `shutdown`. The
  // background work of a state (the resend of queued feedback) runs on
  // `runtime`, which must outlive this.
  explicit ProgramState(core::Runtime& runtime);
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

  app::ShutdownCoordinator shutdown;
  // The picture of the network and its monitor, and the start-up task that
  // starts it. Shared handles: the monitor and the task outlive a command.
  std::shared_ptr<app::Connectivity> connectivity;
  std::shared_ptr<app::Bootstrap> bootstrap;
  // The chat-completion client of the AI tools and the PDF summary and
  // translation; its connections stay open between calls.
  std::shared_ptr<core::ChatClient> chat;
  // AI runs at once (the text tools, the PDF summary and translation); the
  // rest wait in order, holding no thread.
  std::shared_ptr<core::TaskLane> ai_lane;
  // Every subsystem's tool jobs; shared handles, so a background task keeps
  // its state alive after its command has returned.
  std::shared_ptr<core::ToolJobRegistry> tool_jobs;
  // Running component installs, by job id.
  std::shared_ptr<components::ComponentJobs> component_jobs;
  // The web tools' fetch settings.
  std::shared_ptr<const webtools::WebToolsConfig> web_tools;
  // The media downloads: their registry, cancel requests, run slots and row
  // writer. The updater reads its active jobs (downloads::active_download_jobs).
  std::shared_ptr<downloads::DownloadsState> downloads;
  // The access token of this run, the update status with its pending
  // update, and the resend of queued feedback when the connection is back.
  std::shared_ptr<platform_api::AccessTokenCache> access_token;
  std::shared_ptr<updater::UpdaterState> updates;
  std::shared_ptr<feedback_queue::FeedbackResender> feedback_resend;
  // The PDF editor's open sessions; they live as long as the program.
  std::shared_ptr<pdf::editor::EditorSessions> editor_sessions;
  // Image decodes at once (each holds a whole image), and the Piper voice
  // installs, one at a time per voice.
  std::shared_ptr<core::TaskLane> image_lane;
  std::shared_ptr<music::VoiceInstalls> voice_installs;
  // The résumé files' write locks.
  std::shared_ptr<curriculum::CvStore> cv_store;
};

// Every command the host answers, one registration call per subsystem.
commands::CommandTable build_command_table(ProgramState& state);

}  // namespace lumanto::program
