#include "pdf/tools/protect.h"

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFWriter.hh>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <system_error>

#include "core/atomic_file.h"
#include "core/path_rules.h"
#include "core/uuid.h"
#include "pdf/document.h"
#include "pdf/ghostscript.h"
#include "pdf/page_selection.h"
#include "pdf/tools/pdf_password.h"
#include "core/temp_journal.h"
#include "pdf/text/pdf_file.h"

namespace lumanto::pdf {

namespace fs = std::filesystem;

namespace {
const char* kWrongPassword = kWrongPasswordText;
const char* kGsUnlockFailed = "No se pudo desbloquear. Contraseña incorrecta o motor no disponible.";

// Writes through QPDFWriter to a scratch file, then publishes it.
template <class Configure>
core::Result<void> write_with(QPDF& q, const fs::path& output, Configure configure) {
  auto made = core::scratch_file();
  if (!made) return core::fail(core::AppError::pdf("No se pudo guardar: " + made.error().text()));
  fs::path temp = *made;
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) {
    int err = errno;
    core::discard_temp(temp);
    return core::fail(core::AppError::pdf("No se pudo guardar: " + core::errno_text(err)));
  }
  try {
    QPDFWriter writer(q, temp.c_str(), file, true);
    configure(writer);
    writer.write();
  } catch (const std::exception& e) {
    std::error_code ignored;
    core::discard_temp(temp);
    return core::fail(core::AppError::pdf("No se pudo guardar: " + unreadable_pdf_reason(e, core::lossy_path_text(output))));
  }
  if (auto placed = core::replace_file(temp, output); !placed)
    return core::fail(naming_output(placed.error(), temp, output));
  return {};
}

}  // namespace

core::Result<void> protect_pdf(const fs::path& input, std::string_view password_text, const fs::path& output) {
  if (trim_space(password_text).empty()) return core::fail(core::AppError::validation("Introduce una contraseña"));
  const std::string password = r6_password(trim_space(password_text));
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto doc = load_pdf_document(input);
  if (!doc) return core::fail(doc.error());
  const std::size_t pages = list_pdf_pages(*doc).size();
  // Written into scratch and checked first: a damaged input can lose
  // its pages on the way, and that result must not replace anything.
  auto made_staged = core::scratch_file();
  if (!made_staged) return core::fail(made_staged.error());
  fs::path staged = *made_staged;
  // Revision 6, AES-256, owner = user password, every permission; the
  // metadata is encrypted too.
  auto written = write_with(doc->qpdf(), staged, [&](QPDFWriter& w) {
    w.setR6EncryptionParameters(password.c_str(), password.c_str(), true, true, true, true, true, true, qpdf_r3p_full,
                                true);
  });
  if (!written) {
    core::discard_temp(staged);
    return core::fail(naming_output(written.error(), staged, output));
  }
  if (pages > 0) {
    if (auto checked = check_pdf_output(staged, pages, password); !checked) {
      core::discard_temp(staged);
      return core::fail(naming_output(core::AppError::pdf("No se pudo proteger el PDF: " + checked.error().text()),
                                      staged, output));
    }
  }
  if (auto placed = core::replace_file(staged, output); !placed)
    return core::fail(naming_output(placed.error(), staged, output));
  return {};
}

core::Result<void> unlock_pdf(const fs::path& input, std::string_view password_text, const fs::path& output,
                              const ToolContext& ctx) {
  std::string password(trim_space(password_text));
  if (password.empty()) return core::fail(core::AppError::validation("Introduce la contraseña del PDF"));
  if (auto ok = core::validate_pdf_path(input); !ok) return ok;
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;

  {
    PdfDocument doc;
    bool loaded = false;
    // As given (older revisions take the bytes as they are), else as AES-256
    // prepares it, which is how protect wrote it.
    std::string use = password;
    if (const std::string prepared = r6_password(password); prepared != password) {
      auto refuses = [&](const std::string& attempt) {
        PdfDocument probe;
        try {
          text::open_pdf_file(probe.qpdf(), input, core::lossy_path_text(input).c_str(), attempt.c_str());
        } catch (const QPDFExc& e) {
          return e.getErrorCode() == qpdf_e_password;
        } catch (const std::exception&) {
        }
        return false;
      };
      if (refuses(password) && !refuses(prepared)) use = prepared;
    }
    try {
      text::open_pdf_file(doc.qpdf(), input, core::lossy_path_text(input).c_str(), use.c_str());
      loaded = true;
    } catch (const QPDFExc& e) {
      if (e.getErrorCode() == qpdf_e_password) return core::fail(core::AppError::validation(kWrongPassword));
    } catch (const std::exception&) {
    }
    if (loaded) {
      // A copy keeps a tree that other readers read otherwise; a rewrite settles it.
      bool settled = settle_page_tree(doc);
      if (!doc.qpdf().isEncrypted() && !settled) {
        return core::copy_file_into_place(input, output);
      }
      return write_with(doc.qpdf(), output, [](QPDFWriter& w) { w.setPreserveEncryption(false); });
    }
  }

  // The library can't read the file: Ghostscript may still.
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  if (password.find('"') != std::string::npos)
    return core::fail(core::AppError::validation(kGsUnlockFailed));
  // Ghostscript ends with 0 and one blank page when the password is wrong or
  // the file unreadable: the output must have the pages it reads first.
  auto expected = ghostscript_page_count(*gs, input, password, ctx);
  if (ctx.is_cancelled()) return core::fail(core::AppError::cancelled());
  if (!expected) return core::fail(core::AppError::validation(kGsUnlockFailed));
  GsArgFile argfile;
  if (auto ok = write_password_argfile(argfile, password); !ok) return ok;
  // Ghostscript ends with 0 and an empty document when the password is wrong.
  auto written =
      ghostscript_checked_write(*gs, {"-sDEVICE=pdfwrite", "@" + argfile.file.native()}, input, output, *expected, ctx);
  if (!written) return core::fail(written.error());
  if (!*written) return core::fail(core::AppError::validation(kGsUnlockFailed));
  return {};
}

core::Result<void> convert_to_pdfa(const fs::path& input, const fs::path& output, const ToolContext& ctx) {
  auto gs = resolve_component(Program::Ghostscript);
  if (!gs) return core::fail(gs.error());
  if (auto ok = core::ensure_parent_dir(output); !ok) return ok;
  auto read = ghostscript_input(input, &*gs, ctx);
  if (!read) return core::fail(read.error());
  auto written = ghostscript_checked_write(*gs, {"-sDEVICE=pdfwrite", "-dPDFA=2", "-dPDFACompatibilityPolicy=1"},
                                           (*read)->path, output, (*read)->pages, ctx);
  if (!written) return core::fail(written.error());
  if (!*written) return core::fail(core::AppError::msg("Ghostscript no pudo convertir a PDF/A"));
  return {};
}

}  // namespace lumanto::pdf
