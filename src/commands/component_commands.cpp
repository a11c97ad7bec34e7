// The component manager's commands.
#include "commands/command_table.h"
#include "components/components.h"
#include "core/groq_keys.h"
#include "core/path_rules.h"

namespace lumanto::components {

using commands::ArgSpec;
using commands::ArgType;
using commands::Args;
using commands::Command;
using commands::Context;
using commands::Pool;
using K = ComponentId::Kind;

namespace {

// The id is parsed first, then verify_component supplies the executable's path and source, and
// only then does the health test run. A component that does not resolve therefore answers with
// that error and no test is started.
core::Result<Json> test_component(Context&, const Args& args) {
  auto id = parse_component_id(args.str("componentId"));
  if (!id) return core::fail(core::AppError::validation("ID de componente inválido"));
  auto resolved = verify_component(*id);
  if (!resolved) return core::fail(resolved.error());
  // Only a managed install has a row that the outcome belongs to.
  auto report = run_component_health_test(*id, resolved->executable_path,
                                          resolved->source == ComponentSource::Managed);
  // The health test has an error type of its own, which must become an AppError before it can
  // travel in the Result.
  if (!report) return core::fail(report.error().to_app_error());
  return to_json(*report);
}

// A failed lookup becomes JSON null, so a tool that is not found is an ordinary answer and its
// error text is dropped.
Json path_or_null(K kind) {
  auto r = find_external_tool(ComponentId::of(kind));
  return r ? Json(core::lossy_path_text(r->executable_path)) : Json(nullptr);
}

// Has no failing path of its own: each of the four keys is set whatever the lookups answer, so the
// caller can read them without testing for their presence.
core::Result<Json> detect_external_tools(Context&, const Args&) {
  Json j = Json::object();
  j["libreoffice"] = path_or_null(K::Libreoffice);
  j["tesseract"] = path_or_null(K::Tesseract);
  j["ghostscript"] = path_or_null(K::Ghostscript);
  auto groq = core::groq_key_status();
  // The && stops before the dereference when the key status could not be read, so that failure is
  // reported as false.
  j["groq_configured"] = groq && groq->configured;
  return j;
}

// Answers as soon as start_component_job has returned, with the job's id as a JSON string. The job
// registry is passed as a shared_ptr and not as a plain reference, unlike in the list and cancel
// calls.
core::Result<Json> start_job(const std::shared_ptr<ComponentJobs>& jobs, Context& ctx, const Args& args) {
  auto id = start_component_job(jobs, ctx.host, args.str("componentId"));
  if (!id) return core::fail(id.error());
  return Json(*id);
}

}  // namespace

}  // namespace lumanto::components

namespace lumanto::commands {

// The list, start and cancel handlers capture the same ComponentJobs, so a job started by one
// command is looked up in the registry that the others use.
void register_component_commands(CommandTable& table, std::shared_ptr<components::ComponentJobs> jobs) {
  using namespace lumanto::components;
  const ArgSpec component{"componentId", ArgType::String};
  table.add(Command{"list_components", {},
                    [jobs](Context&, const Args&) -> core::Result<Json> {
                      auto list = list_components(*jobs);
                      if (!list) return core::fail(list.error());
                      // Starting from an explicit array makes an empty list answer [] instead of
                      // null.
                      Json out = Json::array();
                      for (const auto& c : *list) out.push_back(to_json(c));
                      return out;
                    },
                    Pool::Blocking});
  table.add(Command{"uninstall_component", {component},
                    [](Context&, const Args& args) -> core::Result<Json> {
                      auto r = uninstall_component(args.str("componentId"));
                      if (!r) return core::fail(r.error());
                      return Json(nullptr);
                    },
                    Pool::Blocking});
  // The three names share one handler, and the name is not passed on to it: start_component_job
  // gets the same arguments whichever command was called.
  for (const char* name : {"install_component", "update_component", "repair_component"})
    table.add(Command{name,
                      {component},
                      [jobs](Context& ctx, const Args& args) { return start_job(jobs, ctx, args); },
                      Pool::Worker});
  table.add(Command{"cancel_component_install", {{"jobId", ArgType::String}},
                    [jobs](Context&, const Args& args) -> core::Result<Json> {
                      auto r = cancel_component_install(*jobs, args.str("jobId"));
                      if (!r) return core::fail(r.error());
                      return Json(nullptr);
                    },
                    Pool::Worker});
  table.add(Command{"test_component", {component}, test_component, Pool::Blocking});
  table.add(Command{"detect_external_tools", {}, detect_external_tools, Pool::Blocking});
  table.add(Command{"set_user_component_path", {component, {"path", ArgType::String}},
                    [](Context&, const Args& args) -> core::Result<Json> {
                      auto r = update_user_component_path(args.str("componentId"), args.str("path"));
                      if (!r) return core::fail(r.error());
                      return Json(nullptr);
                    },
                    Pool::Blocking});
  table.add(Command{"clear_user_component_path", {component},
                    [](Context&, const Args& args) -> core::Result<Json> {
                      // Clearing goes through the same call as set_user_component_path, so a
                      // change to update_user_component_path affects both commands.
                      auto r = update_user_component_path(args.str("componentId"), "");
                      if (!r) return core::fail(r.error());
                      return Json(nullptr);
                    },
                    Pool::Blocking});
}

}  // namespace lumanto::commands
