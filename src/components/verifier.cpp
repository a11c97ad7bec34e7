/*
 * Turns a component id into the executable to run, together with where it was found.
 * verify_component loads the user's setting and the installed row and hands both to resolve_with,
 * which takes the first source whose file exists. find_external_tool and resolve_component reduce
 * that result to what their callers need. A failed load ends the call with its own error before
 * any source is tried.
 */
#include "components/verifier.h"

#include "components/installed_store.h"
#include "components/settings_paths.h"
#include "components/system_search.h"
#include "core/text.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

std::string trim_ws(std::string_view s) { return std::string(core::trim(s)); }

// The views point at string literals, so they stay valid after the call.
std::optional<std::string_view> user_path_field(const ComponentId& id) {
  switch (id.kind) {
    case K::Ghostscript: return "ghostscript_path";
    case K::Tesseract: return "tesseract_path";
    case K::Libreoffice: return "libreoffice_path";
    case K::Ffmpeg: return "ffmpeg_path";
    case K::YtDlp: return "ytdlp_path";
    case K::Piper: return "piper_path";
    default: return std::nullopt;
  }
}

std::optional<ResolvedComponent> resolve_with(const ComponentId& id, const std::optional<InstalledComponent>& row,
                                              const std::optional<std::string>& user_path_setting) {
  std::string key = component_key(id);
  // A row whose executable is gone does not end the resolution; the later sources still get their
  // turn. Only this source can supply a version and a health.
  if (row && row->executable_path && is_existing_file(*row->executable_path))
    return ResolvedComponent{key, *row->executable_path, row->version, ComponentSource::Managed, row->health};
  // For a component without a settings field, a setting passed in is ignored.
  if (user_path_field(id) && user_path_setting) {
    std::string trimmed = trim_ws(*user_path_setting);
    if (!trimmed.empty() && is_existing_file(trimmed))
      return ResolvedComponent{key, fs::path(trimmed), std::nullopt, ComponentSource::UserProvided,
                               ComponentHealth::Unknown};
  }
  if (auto found = system_search(id))
    return ResolvedComponent{key, *found, std::nullopt, ComponentSource::System, ComponentHealth::Unknown};
  return std::nullopt;
}

std::string not_available_text(const ComponentId& id) {
  return "Componente no disponible: " + component_key(id) + ". Instálalo desde Ajustes → Componentes.";
}

core::Result<ResolvedComponent> verify_component(const ComponentId& id) {
  auto user_path = load_user_path_setting(id);
  if (!user_path) return core::fail(user_path.error());
  auto row = load_installed_component(component_key(id));
  if (!row) return core::fail(row.error());
  // The outer Result of row told whether the load worked; the optional inside it tells whether a
  // row exists.
  if (auto r = resolve_with(id, *row, *user_path)) return *r;
  return core::fail(core::AppError::validation(not_available_text(id)));
}

// A load error and a missing component both come back as nothing; call verify_component when the
// reason matters.
std::optional<ResolvedComponent> find_external_tool(const ComponentId& id) {
  auto r = verify_component(id);
  if (!r) return std::nullopt;
  return *r;
}

core::Result<fs::path> resolve_component(ComponentId::Kind kind) {
  auto resolved = verify_component(ComponentId::of(kind));
  if (!resolved) return core::fail(resolved.error());
  return resolved->executable_path;
}

core::ProcessOptions external_tool_command(const fs::path& executable) {
  core::ProcessOptions o;
  o.program = executable;
  // /opt/x/ffmpeg runs in /opt/x; a bare "ffmpeg" has no parent and runs in the current folder.
  if (executable.has_parent_path() && !executable.parent_path().empty())
    o.working_dir = executable.parent_path();
  else
    o.working_dir = fs::current_path();
  return o;
}

}  // namespace lumanto::components
