/*
 * Resolves a component to an executable from the user's path setting and the installed row, both
 * loaded anew on each call.
 */
#include "components/installed_store.h"
#include "components/settings_paths.h"
#include "components/verifier.h"

namespace lumanto::components {

namespace fs = std::filesystem;
using K = ComponentId::Kind;

core::Result<ResolvedComponent> verify_component(const ComponentId& id) {
  auto user_path = load_user_path_setting(id);
  if (!user_path) return core::fail(user_path.error());
  auto row = load_installed_component(component_key(id));
  if (!row) return core::fail(row.error());
  // An empty result means that neither the inputs nor the lookup gave a usable program, which
  // becomes a validation error.
  if (auto r = resolve_with(id, *row, *user_path)) return *r;
  return core::fail(core::AppError::validation(not_available_text(id)));
}

std::optional<ResolvedComponent> find_external_tool(const ComponentId& id) {
  auto r = verify_component(id);
  // Settings and store errors look the same as an absent tool here.
  if (!r) return std::nullopt;
  return *r;
}

core::Result<fs::path> resolve_tesseract() {
  auto r = verify_component(ComponentId::of(K::Tesseract));
  if (!r) return core::fail(r.error());
  return r->executable_path;
}

}  // namespace lumanto::components
