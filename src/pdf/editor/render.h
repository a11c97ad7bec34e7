#pragma once
// Page previews.

namespace lumanto::pdf::editor {

// The resolution of a preview: max(scale, 0.5) × 72, rounded, within 72..200.
unsigned render_dpi(float scale);

}  // namespace lumanto::pdf::editor
