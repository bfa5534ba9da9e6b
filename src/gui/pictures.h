// The pictures of the maker's windows, drawn with QPainter from vectors, so that they are sharp
// at every scale (the Qt built for Windows has no SVG): the program's icon, the maker's logo,
// the hidden cat, the Info button's arrow, the two faces of the feedback window, the notice's
// close glyph.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QSize>
#include <QWidget>

class QPainter;

namespace fw {

enum class TPicture { ProgramIcon, MakerLogo, Cat, Arrow, SmileFace, SadFace, Close };

// Draws the picture into `rect` (its own proportions are kept only where the picture has them).
void DrawPicture(QPainter& painter, TPicture picture, const QRectF& rect);

// The picture at `size` logical pixels for a screen of `devicePixelRatio`.
QPixmap PicturePixmap(TPicture picture, QSize size, qreal devicePixelRatio);
// An icon with the picture at 1x and 2x of `size`.
QIcon PictureIcon(TPicture picture, QSize size);
// The program's icon at the sizes title bars, task bars, switchers and the notification area
// ask for; 16 pixels and less have a simpler drawing of their own.
QIcon ProgramIcon();

// A box that shows a picture drawn for the density of the screen it is on.
class TPictureBox : public QWidget {
 public:
  TPictureBox(TPicture picture, QWidget* parent);
  TPicture Picture() const { return picture_; }
  // The pixmap as last drawn (its device pixel ratio is that of the screen).
  const QPixmap& Rendered() const { return cache_; }
  // Draws the picture again at the current density (a change of screen or scale).
  void Reload();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TPicture picture_;
  QPixmap cache_;
};

}  // namespace fw
