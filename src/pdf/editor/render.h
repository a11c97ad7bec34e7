#pragma once
// Page previews.

namespace lumanto::pdf::editor {

// The resolution of a preview: max(scale, 0.5) × 72, rounded, within 72..200.
unsigned render_dpi(float scale);

// A preview holds at most this many pixels, whatever the page's size.
inline constexpr double kPreviewPixelBudget = 4'000'000;
// render_dpi, lowered for a page (in points) that would exceed the budget.
double preview_dpi(float scale, float width_pt, float height_pt);

}  // namespace lumanto::pdf::editor
