// Renders the SVG sources of the icons into the PNG files the program carries (16 and 32 pixels;
// the Qt built for Windows has no SVG support).
//   render_icons SVG_FOLDER OUT_FOLDER
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 3) return 2;
  const QDir in(QString::fromLocal8Bit(argv[1])), out(QString::fromLocal8Bit(argv[2]));
  for (const QString& name : in.entryList({"*.svg"})) {
    QSvgRenderer svg(in.filePath(name));
    for (int size : {16, 32}) {
      QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      svg.render(&p);
      p.end();
      const QString base = QFileInfo(name).completeBaseName();
      image.save(out.filePath(size == 16 ? base + ".png" : base + "@2x.png"));
    }
  }
  return 0;
}
