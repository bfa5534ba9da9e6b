// A text that acts like a link: clicking it with the left button emits clicked(). A press on it
// is its own, so it never starts a drag of the window below.
#pragma once

#include <QLabel>

namespace fw {

class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace fw
