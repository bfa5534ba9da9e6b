// Draws the program's icon, as the window draws it, into the PNG files of the desktop's icon
// theme: OUT/<n>x<n>/apps/NAME.png for each size.
//   fw_render_program_icon OUT NAME SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "gui/pictures.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: fw_render_program_icon OUT NAME SIZE...\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  const QString name = QString::fromLocal8Bit(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int size = QString::fromLatin1(argv[i]).toInt();
    if (size <= 0) return 2;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      fw::DrawPicture(painter, fw::TPicture::ProgramIcon, QRectF(0, 0, size, size));
    }
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    if (!out.mkpath(folder) ||
        !image.save(out.filePath(folder + QLatin1Char('/') + name + ".png"))) {
      std::fprintf(stderr, "cannot write the %d pixel icon\n", size);
      return 1;
    }
  }
  return 0;
}
