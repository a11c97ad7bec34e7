// The picker commands: each shows one native dialog through the host and
// waits for it on the blocking pool, so an open dialog never holds a worker.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "commands/command_table.h"
#include "core/path_rules.h"
#include "core/pickers.h"
#include "core/text.h"

namespace lumanto::commands {

namespace {

using core::DialogRequest;

// The interface may pass the dialog's title in its own language; without one
// the dialog keeps its built-in title.
const ArgSpec kTitleArg{"title", ArgType::String, /*optional=*/true};

Command list_picker(std::string name, std::string title, std::string filter, std::vector<std::string> extensions) {
  return {std::move(name),
          {kTitleArg},
          [title, filter, extensions](Context& ctx, const Args& args) -> core::Result<Json> {
            auto files = core::pick_files(ctx.host, args.opt_str("title").value_or(title), filter, extensions);
            if (!files) return core::fail(files.error());
            return core::to_json(*files);
          },
          Pool::Blocking};
}

// The first chosen path as text, or null.
Json single_path(const std::vector<std::string>& chosen) {
  if (chosen.empty()) return Json();
  return Json(core::to_utf8_lossy(chosen.front()));
}

// Extensions of the files people keep: one typed where another format is
// written is replaced ("foto.png" saved as JPEG is "foto.jpg"); any other
// dot is part of the name ("Informe.final" becomes "Informe.final.pdf").
bool is_file_type_extension(std::string_view ext) {
  static constexpr std::string_view kTypes[] = {
      "pdf",  "jpg",  "jpeg", "png",  "gif", "webp", "bmp", "tif",  "tiff", "heic", "heif", "svg", "mp4",  "mkv",
      "webm", "avi",  "mov",  "m4v",  "wmv", "mp3",  "wav", "ogg",  "oga",  "opus", "m4a",  "flac", "aac", "docx",
      "doc",  "xlsx", "xls",  "pptx", "ppt", "odt",  "ods", "odp",  "rtf",  "txt",  "csv",  "html", "htm", "json",
      "xml",  "srt",  "vtt",  "zip"};
  std::string lower = core::ascii_lower(ext);
  return std::find(std::begin(kTypes), std::end(kTypes), lower) != std::end(kTypes);
}

// The chosen path with the written format's extension.
std::string with_written_extension(const std::string& path, const std::string& ext) {
  auto got = core::extension_of(path);
  if (got && is_file_type_extension(*got)) return path.substr(0, path.size() - got->size()) + ext;
  return path + "." + ext;
}

Json choose_pdf_output(core::Host& host, const std::string& default_name, const std::string& title) {
  std::optional<std::string> ext;
  if (auto e = core::extension_of(default_name); e && !e->empty() && core::is_valid_utf8(*e))
    ext = core::ascii_lower(*e);
  DialogRequest request;
  request.mode = DialogRequest::Mode::Save;
  request.title = title;
  request.default_name = default_name;
  if (ext) {
    request.filter = core::DialogFilter{core::ascii_upper(*ext) + " (*." + *ext + ")", {*ext}};
    request.default_suffix = *ext;
  }
  // A dialog that still answers a name without the extension has not asked
  // about the final name: when that file exists, ask again with it preset.
  for (int asked = 0; asked < 8; ++asked) {
    auto chosen = host.show_file_dialog(request);
    if (chosen.empty()) return Json();
    std::string path = chosen.front();
    if (!ext) return Json(core::to_utf8_lossy(path));
    auto got = core::extension_of(path);
    if (got && core::iequals_ascii(*got, *ext)) return Json(core::to_utf8_lossy(path));
    path = with_written_extension(path, *ext);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return Json(core::to_utf8_lossy(path));
    request.default_name = path;
  }
  return Json();
}

}  // namespace

void register_picker_commands(CommandTable& table) {
  table.add(list_picker("select_video_files", "Seleccionar video", "Video",
                        {"mp4", "mkv", "webm", "avi", "mov", "m4v", "wmv"}));
  table.add(list_picker("select_image_files", "Seleccionar imágenes", "Imágenes",
                        {"jpg", "jpeg", "png", "gif", "webp", "bmp", "heic", "heif"}));
  table.add(list_picker("select_pdf_files", "Seleccionar PDF", "PDF", {"pdf"}));

  table.add({"select_tool_files",
             {{"filterName", ArgType::String}, {"extensions", ArgType::StringArray}, kTitleArg},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               auto files = core::pick_files(ctx.host, args.opt_str("title").value_or("Seleccionar archivos"), args.str("filterName"),
                                             args.strings("extensions"));
               if (!files) return core::fail(files.error());
               return core::to_json(*files);
             },
             Pool::Blocking});

  table.add({"select_subtitle_file",
             {},
             [](Context& ctx, const Args&) -> core::Result<Json> {
               DialogRequest r;
               r.mode = DialogRequest::Mode::OpenFile;
               r.title = "Seleccionar subtítulos";
               r.filter = core::DialogFilter{"Subtítulos", {"srt", "vtt"}};
               return single_path(ctx.host.show_file_dialog(r));
             },
             Pool::Blocking});

  table.add({"pick_executable_path",
             {},
             [](Context& ctx, const Args&) -> core::Result<Json> {
               DialogRequest r;
               // Programs here have no extension of their own: any file is
               // offered, and the path commands check its executable bit.
               r.mode = DialogRequest::Mode::OpenFile;
               return single_path(ctx.host.show_file_dialog(r));
             },
             Pool::Blocking});

  table.add({"pick_directory",
             {{"title", ArgType::String, /*optional=*/true}},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               DialogRequest r;
               r.mode = DialogRequest::Mode::Folder;
               r.title = args.opt_str("title").value_or("Seleccionar carpeta");
               return single_path(ctx.host.show_file_dialog(r));
             },
             Pool::Blocking});

  table.add({"choose_pdf_output",
             {{"defaultName", ArgType::String}, kTitleArg},
             [](Context& ctx, const Args& args) -> core::Result<Json> {
               return choose_pdf_output(ctx.host, args.str("defaultName"), args.opt_str("title").value_or("Guardar resultado"));
             },
             Pool::Blocking});
}

}  // namespace lumanto::commands
