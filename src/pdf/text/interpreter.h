#pragma once
// The content interpreter: text and graphics state, text matrices and the
// text-showing operators, reporting every shown string with its geometry.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/text/content.h"
#include "pdf/text/font_decoder.h"

namespace lumanto::pdf::text {

struct Matrix {
  float a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
// PDF order: [a b c d e f] x [A B C D E F].
Matrix operator*(const Matrix& l, const Matrix& r);
Matrix translate(float tx, float ty);
// The first six operands as numbers; none when there are fewer or one of
// them is not a number.
std::optional<Matrix> matrix_from_operands(const std::vector<ContentObject>& operands);
// True when an operation is BI, ID or EI.
bool has_inline_image_ops(const std::vector<ContentOperation>& ops);

// Resource name (raw bytes) to the font's decoder.
using FontTable = std::map<std::string, std::shared_ptr<const FontDecoder>, std::less<>>;

// One string element of a text-showing operation, with its start and end
// along the baseline in text space (after size and scaling).
struct TextPiece {
  std::string text;
  float start = 0;
  float end = 0;
};

struct ShownText {
  std::size_t stream_index = 0;
  std::size_t op_index = 0;
  std::string_view font_name;
  const FontDecoder* font = nullptr;
  std::string text;
  bool fully_decoded = true;
  bool stream_has_inline_images = false;
  Matrix tm;   // at the start of the operation
  Matrix ctm;
  float rise = 0;
  float font_size = 0;  // Tfs
  float advance = 0;
  std::array<float, 3> fill{0, 0, 0};
  int render_mode = 0;
  std::vector<TextPiece> pieces;  // only when pieces are asked for
};

class TextInterpreter {
 public:
  // The graphics-state stack keeps at most this many saved states; deeper
  // q operators are counted so that their Q still pairs up.
  static constexpr std::size_t kMaxSavedStates = 4096;

  struct Hooks {
    std::function<void(const ShownText&)> on_text;
    // Called for Do with the XObject's name; may interpret a form in place.
    std::function<void(TextInterpreter&, std::string_view name)> on_xobject;
    bool collect_pieces = false;
  };

  explicit TextInterpreter(Hooks hooks) : hooks_(std::move(hooks)) {}

  void set_fonts(const FontTable* fonts) { fonts_ = fonts; }
  const FontTable* fonts() const { return fonts_; }
  void run(const std::vector<ContentOperation>& ops, std::size_t stream_index);
  // The same one operation at a time, for operations streamed from the
  // parser: begin_stream says whether the stream holds inline images.
  void begin_stream(bool has_inline_images) { inline_images_ = has_inline_images; }
  void step(const ContentOperation& op, std::size_t stream_index, std::size_t op_index);

  void save_state();
  void restore_state();
  void concat_ctm(const Matrix& m) { gs_.ctm = m * gs_.ctm; }

  // Non-white-space characters shown with a visible render mode.
  std::size_t visible_char_count() const { return visible_chars_; }

 private:
  struct TextState {
    std::optional<std::string> font;
    float size = 0, char_spacing = 0, word_spacing = 0, scale = 1, leading = 0, rise = 0;
    int render_mode = 0;
  };
  struct GraphicsState {
    Matrix ctm;
    std::array<float, 3> fill{0, 0, 0};
    TextState text;
  };

  void show(const ContentOperation& op, std::size_t stream_index, std::size_t op_index, bool strings_only);
  void next_line();
  void measure(const ContentObject& o, const FontDecoder& font, ShownText& shown, float& w, bool strings_only,
               std::size_t depth);

  Hooks hooks_;
  const FontTable* fonts_ = nullptr;
  GraphicsState gs_;
  std::vector<GraphicsState> saved_;
  std::size_t unsaved_depth_ = 0;
  Matrix tm_, tlm_;
  bool inline_images_ = false;
  std::size_t visible_chars_ = 0;
};

}  // namespace lumanto::pdf::text
