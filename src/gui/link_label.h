// A text that acts like a link: clicking it with the left button emits clicked(). A press on it
// is its own, so it never starts a drag of the window below. The text is plain text: what it
// opens is the owner's choice, never a link inside the text.
#pragma once

#include <QLabel>

namespace fw {

class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(QWidget* parent = nullptr);
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

}  // namespace fw
