#pragma once
// Overlays and edits drawn into the working copy.
#include <vector>

#include "pdf/document.h"
#include "pdf/editor/editor.h"
#include "pdf/editor/page_frame.h"

namespace lumanto::pdf::editor {

// Draws one op into the document; the page must exist and every check runs
// before anything is drawn.
core::Result<void> apply_editor_op(PdfDocument& doc, const std::vector<PageFrame>& frames, const EditorOp& op);

}  // namespace lumanto::pdf::editor
