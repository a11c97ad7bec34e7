#pragma once
// The registration call of each command family. The program builds the
// table: it makes each subsystem's state and hands it to that subsystem's
// registration (src/program/wiring.cpp).
#include <functional>
#include <memory>

#include "commands/dispatcher.h"
#include "commands/subsystem_states.h"
#include "core/tool_jobs.h"

namespace lumanto::commands {

// The core's own commands.
void register_app_commands(CommandTable& table);
void register_settings_commands(CommandTable& table);
void register_picker_commands(CommandTable& table);
void register_file_commands(CommandTable& table);
// Start-up progress, shutdown and connectivity.
void register_lifecycle_commands(CommandTable& table, app::ShutdownCoordinator& shutdown,
                                 std::shared_ptr<app::Bootstrap> bootstrap,
                                 std::shared_ptr<app::Connectivity> connectivity);
// The PDF tools (pdf_commands.cpp) over their job registry and chat client.
void register_pdf_commands(CommandTable& table, pdf::PdfJobs state);
// The PDF editor over its session map (editor_commands.cpp).
void register_editor_commands(CommandTable& table, std::shared_ptr<pdf::editor::EditorSessions> sessions);
// The component manager (component_commands.cpp).
void register_component_commands(CommandTable& table, std::shared_ptr<components::ComponentJobs> jobs);
// The AI text tools and the AI service key (ai_tools_commands.cpp).
// AI runs wait in `ai_lane`, shared with the PDF summary and translation.
void register_ai_tools_commands(CommandTable& table, std::shared_ptr<core::ChatClient> chat,
                                std::shared_ptr<core::TaskLane> ai_lane,
                                std::shared_ptr<app::Connectivity> connectivity);
// The web and SEO tools that fetch pages (webtools_commands.cpp).
void register_webtools_commands(CommandTable& table, std::shared_ptr<const webtools::WebToolsConfig> config);
// The media downloads and their cookies (downloads_commands.cpp).
void register_downloads_commands(CommandTable& table, std::shared_ptr<downloads::DownloadsState> state,
                                 std::shared_ptr<app::Connectivity> connectivity);
// The account commands (account_commands.cpp); `signed_in` runs after each
// sign-in (queued feedback of that user can go then).
void register_account_commands(CommandTable& table, std::shared_ptr<platform_api::AccessTokenCache> tokens,
                               std::function<void()> signed_in);
// Feedback sent at once or queued, and the queue (feedback_commands.cpp);
// the resender is told of each queued feedback.
void register_feedback_commands(CommandTable& table, std::shared_ptr<platform_api::AccessTokenCache> tokens,
                                std::shared_ptr<feedback_queue::FeedbackResender> resend);
// The updates (updater_commands.cpp); an install asks about the running jobs
// of `shutdown` and cancels them when confirmed.
void register_updater_commands(CommandTable& table, std::shared_ptr<updater::UpdaterState> updates,
                               app::ShutdownCoordinator& shutdown);
// The media tools: video (video_commands.cpp), images (image_commands.cpp),
// text to speech and its voices (music_commands.cpp).
// Their download slugs go to the media downloads.
void register_video_commands(CommandTable& table, std::shared_ptr<core::ToolJobRegistry> jobs,
                             std::shared_ptr<downloads::DownloadsState> downloads,
                             std::shared_ptr<app::Connectivity> connectivity);
void register_image_commands(CommandTable& table, images::ImageJobs state);
void register_music_commands(CommandTable& table, music::MusicJobs state,
                             std::shared_ptr<downloads::DownloadsState> downloads,
                             std::shared_ptr<app::Connectivity> connectivity);
// The résumé store and exports (curriculum_commands.cpp).
void register_curriculum_commands(CommandTable& table, std::shared_ptr<curriculum::CvStore> store);

}  // namespace lumanto::commands
