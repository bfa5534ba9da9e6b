#include "gui/image_list.h"

#include <QHash>

namespace fw {

QString ImageListName(int index) {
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
    case waRenamedOld:
    case waRenamedNew:
      return 54;
  }
  return -1;
}

QIcon ImageListIcon(int index) {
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

}  // namespace fw
