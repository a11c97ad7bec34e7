#pragma once
// The splash window's look drawn natively: background, logo, name, tag, an
// empty progress bar and the first label. It covers the web view from the
// window's first frame while the web engine starts, and goes once the page
// has painted the same look underneath.
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

namespace lumanto::shell {

class SplashFace final : public QWidget {
 public:
  explicit SplashFace(QWidget* parent);

  bool painted() const { return painted_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap logo_;
  bool painted_ = false;
};

// The brand logo from the embedded assets, or a null pixmap.
QPixmap brand_logo();

}  // namespace lumanto::shell
