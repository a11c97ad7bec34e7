#pragma once
// The subsystems' states, by name only: the command families are handed them
// (command_table.h) and the program builds them (src/program/wiring.h).
namespace lumanto::app {
class Bootstrap;
class Connectivity;
class ShutdownCoordinator;
}  // namespace lumanto::app
namespace lumanto::core {
class ChatClient;
}
namespace lumanto::components {
struct ComponentJobs;
}
namespace lumanto::webtools {
struct WebToolsConfig;
}
namespace lumanto::platform_api {
class AccessTokenCache;
}
namespace lumanto::updater {
class UpdaterState;
}
namespace lumanto::feedback_queue {
class FeedbackResender;
}
namespace lumanto::pdf {
struct PdfJobs;
}
namespace lumanto::pdf::editor {
struct EditorSessions;
}
namespace lumanto::images {
struct ImageJobs;
}
namespace lumanto::music {
struct MusicJobs;
struct VoiceInstalls;
}  // namespace lumanto::music
namespace lumanto::curriculum {
class CvStore;
}
namespace lumanto::downloads {
struct DownloadsState;
}
