/*
 * Draws each TPicture with QPainter paths in a design space of its own size: DrawPicture maps the
 * target rectangle onto that space with a translation and a scale, then calls the picture's
 * drawing function. PicturePixmap renders this into a transparent pixmap at a given device pixel
 * ratio, and PictureIcon and ProgramIcon gather such pixmaps into QIcons. TPictureBox keeps one
 * pixmap and draws it again only when its size or the screen's density changes. The program's icon
 * alone has a second drawing, which DrawPicture chooses when the icon is under 20 device pixels
 * wide.
 */
#include "gui/pictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>

namespace fw {
namespace {

// Each picture is drawn in a design space of its own size, scaled to the target.
QSizeF DesignSize(TPicture picture) {
  // Each size is the coordinate range its drawing function below uses, so a 64×64 design drawn
  // into a 32×32 rect is halved on both axes.
  switch (picture) {
    case TPicture::ProgramIcon:
      return {64, 64};
    case TPicture::MakerLogo:
      return {688, 210};
    case TPicture::Cat:
      return {640, 427};
    case TPicture::Arrow:
    case TPicture::Close:
      return {16, 16};
    case TPicture::SmileFace:
    case TPicture::SadFace:
      return {32, 32};
  }
  // Reached only for a value outside the enumerators.
  return {16, 16};
}

QFont SansFont(qreal pixelSize, int weight) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(qMax(1, qRound(pixelSize)));
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

void DrawProgramIcon(QPainter& p) {
  QLinearGradient sky(0, 0, 0, 64);
  sky.setColorAt(0, QColor(0x3a, 0x8d, 0xf0));
  sky.setColorAt(1, QColor(0x1a, 0x4f, 0xa0));
  p.setPen(QPen(QColor(0x12, 0x3a, 0x78), 1.5));
  p.setBrush(sky);
  // Inset by 2 units so that the 1.5-wide border stays inside the 64×64 design.
  p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
  // The folder: its tab, its back and its front.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xd9, 0x9a, 0x1e));
  // The back is drawn first. The front, drawn after it from y 29, covers most of it and leaves the
  // tab and the strip above y 29 showing.
  QPainterPath back;
  back.moveTo(10, 20);
  back.lineTo(25, 20);
  back.lineTo(29, 25);
  back.lineTo(54, 25);
  back.lineTo(54, 50);
  back.lineTo(10, 50);
  back.closeSubpath();
  p.drawPath(back);
  QLinearGradient front(0, 28, 0, 52);
  front.setColorAt(0, QColor(0xff, 0xd5, 0x6b));
  front.setColorAt(1, QColor(0xf2, 0xb1, 0x30));
  p.setBrush(front);
  p.drawRoundedRect(QRectF(8, 29, 48, 22), 3, 3);
  // An eye on it: the folder is watched.
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(0x12, 0x3a, 0x78), 1.6));
  // Two quadratic curves between (20,40) and (44,40), with control points above and below, make
  // the almond outline.
  QPainterPath eye;
  eye.moveTo(20, 40);
  eye.quadTo(32, 29, 44, 40);
  eye.quadTo(32, 51, 20, 40);
  p.drawPath(eye);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1a, 0x4f, 0xa0));
  // The iris, the pupil and the highlight are drawn in that order, each over the last; the
  // highlight sits up and to the right of the centre.
  p.drawEllipse(QPointF(32, 40), 5, 5);
  p.setBrush(QColor(0x0b, 0x1e, 0x3d));
  p.drawEllipse(QPointF(32, 40), 2.4, 2.4);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(33.5, 38.5), 1.1, 1.1);
}

// The icon for 16 pixels and less: the same folder on the same blue, without the gradients and
// the eye's fine lines, which smudge at that size; each edge on a pixel's border.
void DrawSmallProgramIcon(QPainter& p) {
  // Antialiasing stays on, but at scale 1 whole-unit coordinates fill whole pixels, so it mostly
  // affects the rounded corners.
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x12, 0x3a, 0x78));
  // A dark square under a lighter one inset by one pixel leaves a one-pixel border.
  p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
  p.setBrush(QColor(0x2a, 0x6f, 0xd0));
  p.drawRoundedRect(QRectF(1, 1, 14, 14), 2, 2);
  // The folder's tab and back, then its front.
  p.setBrush(QColor(0xb0, 0x74, 0x08));
  p.drawRect(QRectF(2, 4, 5, 2));
  // The back spans y 5 to 13 and the front y 7 to 13 over it, so two rows of the back show above
  // the front, with the tab on top from y 4.
  p.drawRect(QRectF(2, 5, 12, 8));
  p.setBrush(QColor(0xff, 0xc9, 0x4a));
  p.drawRect(QRectF(2, 7, 12, 6));
  // The eye: white, with a dark pupil in its middle.
  p.setBrush(Qt::white);
  // A 6×4 rect and a wider 8×2 rect across its middle give an eye with cut corners.
  p.drawRect(QRectF(5, 8, 6, 4));
  p.drawRect(QRectF(4, 9, 8, 2));
  p.setBrush(QColor(0x0b, 0x1e, 0x3d));
  // The pupil is a 2×2 square at the eye's centre, (8,10).
  p.drawRect(QRectF(7, 9, 2, 2));
}

void DrawLogo(QPainter& p) {
  // A hexagon with an "H", then the name and the trade.
  QPainterPath hexagon;
  const QPointF c(105, 105);
  const qreal r = 88;
  for (int i = 0; i < 6; ++i) {
    // Angles start at −90°, so vertex 0 is straight above the centre. With r 88 around (105,105),
    // the top vertex is at y 17 and the bottom one at y 193, which are the ends of the gradient
    // below.
    const qreal a = (60.0 * i - 90.0) * 3.14159265358979 / 180.0;
    const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    if (i == 0) {
      hexagon.moveTo(pt);
    } else {
      hexagon.lineTo(pt);
    }
  }
  hexagon.closeSubpath();
  QLinearGradient green(0, 17, 0, 193);
  green.setColorAt(0, QColor(0x9c, 0xf5, 0x4a));
  green.setColorAt(1, QColor(0x1f, 0x9e, 0x3a));
  p.setPen(QPen(QColor(0xd8, 0xff, 0xb0), 4));
  p.setBrush(green);
  p.drawPath(hexagon);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x0c, 0x1a, 0x0c));
  // Two 20×90 uprights at x 70 and 120 and a crossbar from x 70 to 140 make the H, centred on x
  // 105 like the hexagon.
  p.drawRect(QRectF(70, 60, 20, 90));
  p.drawRect(QRectF(120, 60, 20, 90));
  p.drawRect(QRectF(70, 95, 70, 20));

  // The name fills the space beside the mark, whatever the face's widths.
  const QString name = QStringLiteral("HALVERN");
  QFont big = SansFont(104, QFont::Bold);
  const qreal wide = QFontMetricsF(big).horizontalAdvance(name);
  // The name is fitted to 456 units of width. A name 570 wide at 104 pixels gets 104·456/570 =
  // 83.2, floored to 83; a narrower one keeps 104.
  if (wide > 456) big.setPixelSize(qMax(1, qFloor(104 * 456 / wide)));
  p.setPen(Qt::white);
  p.setFont(big);
  // The box runs from x 212 to the design's right edge at 688.
  p.drawText(QRectF(212, 10, 476, 130), Qt::AlignLeft | Qt::AlignVCenter, name);
  p.setPen(QColor(0x9c, 0xf5, 0x4a));
  QFont trade = SansFont(34, QFont::Normal);
  trade.setLetterSpacing(QFont::AbsoluteSpacing, 14);
  p.setFont(trade);
  p.drawText(QRectF(216, 138, 472, 56), Qt::AlignLeft | Qt::AlignVCenter,
             QStringLiteral("SOFTWARE"));
}

void DrawCat(QPainter& p) {
  // A grey cat on a window sill, in the light of a late afternoon.
  QLinearGradient wall(0, 0, 0, 427);
  wall.setColorAt(0, QColor(0xf4, 0xe3, 0xc8));
  wall.setColorAt(0.72, QColor(0xe2, 0xc6, 0x9c));
  // Stops only a thousandth apart give a hard edge at about y 307 (0.72 × 427), where the darker
  // sill begins.
  wall.setColorAt(0.721, QColor(0x9a, 0x6b, 0x3f));
  wall.setColorAt(1, QColor(0x6e, 0x46, 0x24));
  p.fillRect(QRectF(0, 0, 640, 427), wall);
  QRadialGradient sun(QPointF(520, 70), 260);
  sun.setColorAt(0, QColor(255, 250, 230, 170));
  sun.setColorAt(1, QColor(255, 250, 230, 0));
  // Laid over the wall. Its alpha falls to zero at radius 260 around (520,70), so the glow fades
  // out from the top right.
  p.fillRect(QRectF(0, 0, 640, 427), sun);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 50));
  p.drawEllipse(QRectF(175, 330, 320, 40));  // shadow

  const QColor fur(0x8a, 0x8f, 0x96), dark(0x5b, 0x60, 0x68), light(0xc9, 0xcd, 0xd2);
  // Tail, body, chest.
  QPainterPath tail;
  // The tail is drawn before the body, so the body is painted over any part they share.
  tail.moveTo(430, 330);
  tail.cubicTo(540, 340, 560, 260, 500, 230);
  p.setPen(QPen(dark, 26, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  p.drawPath(tail);
  p.setPen(Qt::NoPen);
  QRadialGradient body(QPointF(320, 250), 170);
  body.setColorAt(0, light);
  body.setColorAt(0.5, fur);
  body.setColorAt(1, dark);
  p.setBrush(body);
  p.drawEllipse(QRectF(200, 170, 250, 185));
  p.setBrush(light);
  p.drawEllipse(QRectF(265, 215, 110, 120));
  // Paws.
  p.setBrush(light);
  p.drawEllipse(QRectF(262, 325, 50, 30));
  p.drawEllipse(QRectF(330, 325, 50, 30));
  // Head with ears.
  p.setBrush(fur);
  QPainterPath ears;
  // The ears are drawn before the head, whose ellipse hides their bases; the pink inner triangles
  // follow so that they lie on top.
  ears.moveTo(240, 120);
  ears.lineTo(250, 30);
  ears.lineTo(305, 80);
  ears.closeSubpath();
  ears.moveTo(400, 120);
  ears.lineTo(390, 30);
  ears.lineTo(335, 80);
  ears.closeSubpath();
  p.drawPath(ears);
  p.setBrush(QColor(0xe8, 0xa5, 0xb0));
  QPainterPath inner;
  inner.moveTo(255, 100);
  inner.lineTo(260, 50);
  inner.lineTo(292, 80);
  inner.closeSubpath();
  inner.moveTo(385, 100);
  inner.lineTo(380, 50);
  inner.lineTo(348, 80);
  inner.closeSubpath();
  p.drawPath(inner);
  QRadialGradient head(QPointF(320, 120), 110);
  head.setColorAt(0, light);
  head.setColorAt(0.6, fur);
  head.setColorAt(1, dark);
  p.setBrush(head);
  p.drawEllipse(QRectF(225, 55, 190, 160));
  // Stripes on the forehead.
  p.setPen(QPen(dark, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(320, 68), QPointF(320, 95));
  p.drawLine(QPointF(300, 72), QPointF(306, 96));
  p.drawLine(QPointF(340, 72), QPointF(334, 96));
  // Eyes.
  for (qreal x : {282.0, 358.0}) {
    // The pen is set again on each pass because the pupil and highlight steps below switch it off.
    p.setPen(QPen(QColor(0x2b, 0x2b, 0x2b), 2));
    p.setBrush(QColor(0xb5, 0xd3, 0x3d));
    p.drawEllipse(QPointF(x, 130), 20, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x14, 0x14, 0x14));
    // Radii 5 and 13 give a narrow, upright pupil.
    p.drawEllipse(QPointF(x, 130), 5, 13);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(x + 5, 124), 3, 3);
  }
  // Nose, mouth, whiskers.
  p.setBrush(QColor(0xd9, 0x7a, 0x8a));
  QPainterPath nose;
  nose.moveTo(310, 160);
  nose.lineTo(330, 160);
  nose.lineTo(320, 172);
  nose.closeSubpath();
  p.drawPath(nose);
  p.setPen(QPen(QColor(0x3a, 0x3a, 0x3a), 2.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  // Qt arc angles are in sixteenths of a degree. Starting at 180° and spanning 180° draws the
  // lower half of each ellipse, and the two halves meet under the nose at x 320.
  p.drawArc(QRectF(300, 164, 20, 18), 180 * 16, 180 * 16);
  p.drawArc(QRectF(320, 164, 20, 18), 180 * 16, 180 * 16);
  p.setPen(QPen(QColor(250, 250, 250, 220), 2, Qt::SolidLine, Qt::RoundCap));
  for (int i = -1; i <= 1; ++i) {
    // For i = −1, 0 and 1 the inner ends are 6 units apart and the outer ends 16, so the three
    // whiskers on each side fan out.
    p.drawLine(QPointF(292, 168 + 6 * i), QPointF(205, 160 + 16 * i));
    p.drawLine(QPointF(348, 168 + 6 * i), QPointF(435, 160 + 16 * i));
  }
}

void DrawArrow(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe6, 0xe6, 0xe6));
  QPainterPath arrow;
  arrow.moveTo(3, 6);
  arrow.lineTo(13, 6);
  // A triangle pointing down, with its tip at (8, 11.5).
  arrow.lineTo(8, 11.5);
  arrow.closeSubpath();
  p.drawPath(arrow);
}

void DrawFace(QPainter& p, bool smiling) {
  QRadialGradient yellow(QPointF(12, 11), 18);
  yellow.setColorAt(0, QColor(0xff, 0xf0, 0x8a));
  yellow.setColorAt(1, QColor(0xf5, 0xc2, 0x1b));
  p.setPen(QPen(QColor(0xa8, 0x7a, 0x06), 1.2));
  p.setBrush(yellow);
  p.drawEllipse(QRectF(1.5, 1.5, 29, 29));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x3b, 0x2a, 0x05));
  p.drawEllipse(QRectF(9.5, 10, 3.6, 5));
  p.drawEllipse(QRectF(18.9, 10, 3.6, 5));
  p.setPen(QPen(QColor(0x3b, 0x2a, 0x05), 2, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  if (smiling) {
    // Angles count counter-clockwise from three o'clock, so 200° to 340° is the bottom of the
    // ellipse: a smile.
    p.drawArc(QRectF(8.5, 11, 15, 12), 200 * 16, 140 * 16);
  } else {
    // 25° to 155° is the top of the ellipse, curving down at both ends: a frown.
    p.drawArc(QRectF(9.5, 20, 13, 9), 25 * 16, 130 * 16);
  }
}

void DrawClose(QPainter& p) {
  p.setPen(QPen(QColor(0x4a, 0x4a, 0x4a), 2, Qt::SolidLine, Qt::RoundCap));
  // Two diagonals from 4 to 12 make a cross centred in the 16×16 design.
  p.drawLine(QPointF(4, 4), QPointF(12, 12));
  p.drawLine(QPointF(12, 4), QPointF(4, 12));
}

}  // namespace

void DrawPicture(QPainter& painter, TPicture picture, const QRectF& rect) {
  // The rect's width after the painter's transform, times the device's ratio, is its width in
  // device pixels. A 16-unit rect on a 1.25 screen gives 20 and takes the full drawing; at 1.0 it
  // gives 16 and takes the simple one.
  const qreal pixels =
      painter.worldTransform().mapRect(rect).width() * painter.device()->devicePixelRatioF();
  if (picture == TPicture::ProgramIcon && pixels < 20) {
    painter.save();
    painter.translate(rect.topLeft());
    // The simple icon has its own 16×16 design and is scaled here directly, not through
    // DesignSize.
    painter.scale(rect.width() / 16, rect.height() / 16);
    DrawSmallProgramIcon(painter);
    painter.restore();
    return;
  }
  const QSizeF design = DesignSize(picture);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.translate(rect.topLeft());
  painter.scale(rect.width() / design.width(), rect.height() / design.height());
  switch (picture) {
    case TPicture::ProgramIcon:
      DrawProgramIcon(painter);
      break;
    case TPicture::MakerLogo:
      DrawLogo(painter);
      break;
    case TPicture::Cat:
      DrawCat(painter);
      break;
    case TPicture::Arrow:
      DrawArrow(painter);
      break;
    case TPicture::SmileFace:
      DrawFace(painter, true);
      break;
    case TPicture::SadFace:
      DrawFace(painter, false);
      break;
    case TPicture::Close:
      DrawClose(painter);
      break;
  }
  painter.restore();
}

QPixmap PicturePixmap(TPicture picture, QSize size, qreal devicePixelRatio) {
  // A ratio of zero or less is taken as 1.
  const qreal dpr = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  // The size is rounded up to whole device pixels: 15 logical pixels at 1.25 are 18.75, so 19.
  QPixmap pixmap(QSize(qCeil(size.width() * dpr), qCeil(size.height() * dpr)));
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // Once the ratio is set, the painter works in logical units, so the rect is the logical size.
  DrawPicture(painter, picture, QRectF(QPointF(0, 0), QSizeF(size)));
  return pixmap;
}

QIcon PictureIcon(TPicture picture, QSize size) {
  QIcon icon;
  // The same logical size is added at 1x and at 2x, so the icon holds a sharper pixmap for dense
  // screens.
  icon.addPixmap(PicturePixmap(picture, size, 1.0));
  icon.addPixmap(PicturePixmap(picture, size, 2.0));
  return icon;
}

QIcon ProgramIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128}) {
    // At ratio 1, DrawPicture sees the size itself in device pixels, so only the 16-pixel entry
    // falls under 20 and gets the simple drawing.
    icon.addPixmap(PicturePixmap(TPicture::ProgramIcon, QSize(size, size), 1.0));
  }
  return icon;
}

TPictureBox::TPictureBox(TPicture picture, QWidget* parent) : QWidget(parent), picture_(picture) {
  // The pixmap's transparent areas let the parent show through.
  setAttribute(Qt::WA_TranslucentBackground);
}

void TPictureBox::Reload() {
  // An empty cache makes the next paintEvent draw the picture again.
  cache_ = QPixmap();
  update();
}

void TPictureBox::paintEvent(QPaintEvent*) {
  const qreal dpr = devicePixelRatioF();
  // The picture is drawn again only when there is no pixmap yet, the ratio differs or the widget
  // was resized; otherwise every paint reuses the cached pixmap.
  if (cache_.isNull() || cache_.devicePixelRatio() != dpr ||
      cache_.deviceIndependentSize() != QSizeF(size())) {
    cache_ = PicturePixmap(picture_, size(), dpr);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, cache_);
}

}  // namespace fw
