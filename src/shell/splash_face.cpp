/*
 * Draws the start picture with QPainter. brand_logo decodes the embedded PNG, the SplashFace
 * constructor scales a copy for the screen, and paintEvent lays out background, glow, logo, texts
 * and bar from top to bottom. The vertical position is one running value, y, that each block moves
 * on by its own height and gap; those steps have to add up to kColumn, or the column is no longer
 * centred. The first paint also queues release_early_splash.
 */
#include "shell/splash_face.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <QTimer>
#include <cmath>

#include "shell/assets.h"
#include "shell/early_splash.h"

namespace lumanto::shell {

namespace {

// The page's splash column in CSS pixels (root font 16px): the 88px mark,
// the name at 1.85rem, the tag at .72rem, the 3px bar 14px lower and the
// label at .84rem, 6px apart, each line 1.45 high; centred in the window.
constexpr double kMark = 88, kGap = 6, kNameSize = 29.6, kTagSize = 11.52, kLabelSize = 13.44;
constexpr double kLine = 1.45;
constexpr double kBarWidth = 148, kBarHeight = 3, kBarTop = 14;
// About 212.1 in all: 98 for the mark, 48.9 for the name, 22.7 for the tag, 23 for the bar and
// 19.5 for the label, gaps included. In a window 400 high the column starts at (400 - 212.1) / 2,
// about 93.9.
constexpr double kColumn = kMark + kGap + 4 + kNameSize * kLine + kGap + kTagSize * kLine + kGap +
                           kBarTop + kBarHeight + kGap + kLabelSize * kLine;

QFont face_font(double px, int weight, double spacing = 0) {
  QFont f(QStringLiteral("Plus Jakarta Sans"));
  f.setFamilies({QStringLiteral("Plus Jakarta Sans"), QStringLiteral("Segoe UI"),
                 QStringLiteral("Candara"), QStringLiteral("sans-serif")});
  f.setStyleHint(QFont::SansSerif);
  // QFont takes whole pixels only, so the size is rounded: 29.6 becomes 30, 13.44 becomes 13. The
  // line boxes in paintEvent keep the unrounded size.
  f.setPixelSize(int(px + 0.5));
  f.setWeight(QFont::Weight(weight));
  if (spacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  return f;
}

}  // namespace

QPixmap brand_logo() {
  // Decoded once: the window icon and the splash face both draw it at start.
  static const QPixmap decoded = [] {
    const EmbeddedAsset* logo = find_exact(embedded_assets(), "/brand/lumanto-logo.png");
    QPixmap pixmap;
    // A missing asset, a failed decompression or an unreadable PNG ends in a null pixmap, and that
    // result is kept for the whole run as well.
    if (logo == nullptr) return pixmap;
    auto bytes = decompress(*logo);
    if (!bytes || !pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                                       uint(bytes->size()), "PNG"))
      return QPixmap();
    return pixmap;
  }();
  return decoded;
}

SplashFace::SplashFace(QWidget* parent) : QWidget(parent), logo_(brand_logo()) {
  // Qt won't clear the widget before painting, so paintEvent must cover the full area; its opaque
  // base gradient does that.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  if (!logo_.isNull())
    logo_ = logo_.scaled(72 * devicePixelRatioF(), 72 * devicePixelRatioF(), Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  // The scaled pixels are physical: at a ratio of 2 the logo is made 144 wide, and this ratio
  // makes it draw as 72.
  logo_.setDevicePixelRatio(devicePixelRatioF());
}

void SplashFace::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF area = rect();

  QLinearGradient base(area.topLeft(), area.bottomRight());
  base.setColorAt(0, QColor(0xf8, 0xfa, 0xfc));
  base.setColorAt(0.55, QColor(0xf5, 0xf3, 0xff));
  base.setColorAt(1, QColor(0xee, 0xf2, 0xff));
  p.fillRect(area, base);
  const double reach = std::hypot(area.width(), area.height()) * 0.45;
  QRadialGradient violet(area.topLeft(), reach);
  violet.setColorAt(0, QColor(124, 58, 237, 41));
  violet.setColorAt(1, QColor(124, 58, 237, 0));
  p.fillRect(area, violet);
  QRadialGradient blue(area.bottomRight(), reach);
  blue.setColorAt(0, QColor(59, 130, 246, 36));
  blue.setColorAt(1, QColor(59, 130, 246, 0));
  p.fillRect(area, blue);

  const double cx = area.width() / 2;
  double y = (area.height() - kColumn) / 2;
  QRadialGradient glow(QPointF(cx, area.height() / 2), 110);
  glow.setColorAt(0, QColor(124, 58, 237, 56));
  glow.setColorAt(1, QColor(124, 58, 237, 0));
  p.fillRect(QRectF(cx - 110, area.height() / 2 - 110, 220, 220), glow);

  // The 72 logo is centred in the 88 mark box, 8 from its top. y moves on even without a logo, so
  // the texts keep their place.
  if (!logo_.isNull()) p.drawPixmap(QPointF(cx - 36, y + (kMark - 72) / 2), logo_);
  y += kMark + kGap + 4;

  p.setPen(QColor(0x0f, 0x17, 0x2a));
  p.setFont(face_font(kNameSize, 800));
  p.drawText(QRectF(0, y, area.width(), kNameSize * kLine), Qt::AlignCenter, QStringLiteral("Lumanto"));
  y += kNameSize * kLine + kGap;

  p.setPen(QColor(0x7c, 0x3a, 0xed));
  p.setFont(face_font(kTagSize, 700, kTagSize * 0.16));
  p.drawText(QRectF(0, y, area.width(), kTagSize * kLine), Qt::AlignCenter, QStringLiteral("DESKTOP"));
  y += kTagSize * kLine + kGap + kBarTop;

  const QRectF bar(cx - kBarWidth / 2, y, kBarWidth, kBarHeight);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x94, 0xa3, 0xb8, 0x47));
  p.drawRoundedRect(bar, 1.5, 1.5);
  QLinearGradient fill(bar.topLeft(), bar.bottomRight());
  fill.setColorAt(0, QColor(0x7c, 0x3a, 0xed));
  fill.setColorAt(1, QColor(0x93, 0x33, 0xea));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(bar.left(), bar.top(), kBarWidth * 0.08, kBarHeight), 1.5, 1.5);
  y += kBarHeight + kGap;

  p.setPen(QColor(0x64, 0x74, 0x8b));
  p.setFont(face_font(kLabelSize, 400));
  p.drawText(QRectF(0, y, area.width(), kLabelSize * kLine), Qt::AlignCenter,
             QStringLiteral("Iniciando Lumanto…"));
  // The starter's picture may go once this frame is out.
  if (!painted_) QTimer::singleShot(0, [] { release_early_splash(); });
  // Later paints queue no second release. The zero timer fires from the event loop, after this
  // paint event has returned.
  painted_ = true;
}

}  // namespace lumanto::shell
