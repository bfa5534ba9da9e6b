/*
 * Supplies the window's icons by numeric index. ImageListName maps an index to a resource name,
 * and ImageListIcon loads :/icons/<name>.png and its @2x file, caching the icon per index. RowIcon
 * overlays a small folder or page mark, painted with QPainter, on 16- and 32-pixel copies of that
 * icon and caches them by index and kind. ImageIndexOfAction picks the index for a change-list row
 * from its action. Both caches are function-local statics that are filled on first request and
 * never cleared.
 */
#include "gui/image_list.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace fw {
namespace {

// The marks are drawn on a 16-pixel grid, lines on the pixels' middles, so that they stay sharp
// at 16 pixels and at twice that. A light edge around each keeps it apart from the picture
// under it.
void DrawFolderMark(QPainter& p) {
  // The outline fills the lower right quadrant, from x 7.5 to 15.5 and y 8.5 to 15.5, with the tab
  // rising at its upper left.
  QPainterPath folder;
  folder.moveTo(7.5, 15.5);
  folder.lineTo(7.5, 8.5);
  folder.lineTo(10.5, 8.5);
  folder.lineTo(11.5, 9.5);
  folder.lineTo(15.5, 9.5);
  folder.lineTo(15.5, 15.5);
  folder.closeSubpath();
  // The first pass draws a wide, translucent white stroke with no fill as a halo. The second pass
  // draws the 1-pixel outline and fill on top, so the order of the passes matters.
  p.setPen(QPen(QColor(255, 255, 255, 220), 2.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(folder);
  p.setPen(QPen(QColor(0x7a, 0x4e, 0x00), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(QColor(0xf2, 0xb1, 0x30));
  p.drawPath(folder);
  p.drawLine(QPointF(8, 11.5), QPointF(15, 11.5));  // the front's edge
}

void DrawFileMark(QPainter& p) {
  // The page's upper right corner is cut from (13, 7.5) to (15.5, 10).
  QPainterPath page;
  page.moveTo(9.5, 7.5);
  page.lineTo(13.0, 7.5);
  page.lineTo(15.5, 10.0);
  page.lineTo(15.5, 15.5);
  page.lineTo(9.5, 15.5);
  page.closeSubpath();
  // This is the same halo-then-outline order as the folder mark.
  p.setPen(QPen(QColor(255, 255, 255, 220), 2.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(page);
  p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.drawLine(QPointF(12.5, 8), QPointF(12.5, 10.5));  // the folded corner
  p.drawLine(QPointF(12.5, 10.5), QPointF(15, 10.5));
}

// The side is 16 * scale pixels, so scale 2 gives 32 x 32. The painter is scaled after the base is
// drawn, so the mark's 16-unit coordinates stretch to the full size; for example, 15.5 becomes 31.
QPixmap MarkedPixmap(const QIcon& base, int scale, TEntryKind kind) {
  const int side = 16 * scale;
  QPixmap pixmap(side, side);
  // Transparent fill keeps any area not covered by the base picture transparent.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.drawPixmap(0, 0, base.pixmap(QSize(side, side), 1.0));
  // Antialiasing is switched on after the base is drawn, so it applies only to the mark.
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(scale, scale);
  if (kind == TEntryKind::Folder) {
    DrawFolderMark(p);
  } else {
    DrawFileMark(p);
  }
  return pixmap;
}

}  // namespace

QString ImageListName(int index) {
  // Any index without a case, such as 2 or 49, gives an empty name, which ImageListIcon treats as
  // having no picture.
  switch (index) {
    case 0:
      return QStringLiteral("exit");
    case 1:
      return QStringLiteral("help");
    case 3:
      return QStringLiteral("feedback");
    case 4:
      return QStringLiteral("flag");
    case 5:
      return QStringLiteral("about");
    case 48:
      return QStringLiteral("folder");
    case 50:
      return QStringLiteral("plus");
    case 51:
      return QStringLiteral("minus");
    case 52:
      return QStringLiteral("edit_button");
    case 53:
      return QStringLiteral("folder-gray");
    case 54:
      return QStringLiteral("textfield_rename");
    case 55:
      return QStringLiteral("rescan");
    default:
      return {};
  }
}

int ImageIndexOfAction(TWatchAction action) {
  switch (action) {
    case waAdded:
      return 50;
    case waRemoved:
      return 51;
    case waModified:
      return 52;
    // Both halves of a rename share index 54.
    case waRenamedOld:
    case waRenamedNew:
      return 54;
  }
  // This is reached only for a value outside the listed actions.
  return -1;
}

QIcon ImageListIcon(int index) {
  // Null icons are cached too, so an index without a name is looked up only once.
  static QHash<int, QIcon> cache;
  auto it = cache.find(index);
  if (it != cache.end()) return *it;
  QIcon icon;
  const QString name = ImageListName(index);
  if (!name.isEmpty()) {
    // The 32-pixel picture is found by Qt for screens with twice the density.
    icon.addFile(QStringLiteral(":/icons/") + name + QStringLiteral(".png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/icons/") + name + QStringLiteral("@2x.png"), QSize(32, 32));
  }
  cache.insert(index, icon);
  return icon;
}

QIcon RowIcon(int index, TEntryKind kind) {
  // For an unknown kind, the plain list icon is returned and nothing is cached here.
  if (kind == TEntryKind::Unknown) return ImageListIcon(index);
  static QHash<int, QIcon> cache;
  // For kind values 0 to 3, each (index, kind) pair gets its own key; for example, index 50 with
  // kind value 1 gives 201.
  const int key = index * 4 + static_cast<int>(kind);
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  const QIcon base = ImageListIcon(index);
  QIcon icon;
  // A null base leaves the icon empty, and that empty icon is cached as well.
  if (!base.isNull()) {
    // The 16- and 32-pixel pixmaps are both added, and QIcon chooses between them by requested
    // size.
    icon.addPixmap(MarkedPixmap(base, 1, kind));
    icon.addPixmap(MarkedPixmap(base, 2, kind));
  }
  cache.insert(key, icon);
  return icon;
}

}  // namespace fw
