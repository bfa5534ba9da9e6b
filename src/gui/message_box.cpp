#include "gui/message_box.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/app_globals.h"
#include "platform/error.h"

namespace fw {

QString ApplicationTitle = QStringLiteral("Foldwatch");

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& title,
                                           const QString& text, TBoxIcon icon,
                                           QMessageBox::StandardButtons buttons,
                                           bool centreOnScreen) {
  QMessageBox box(centreOnScreen ? nullptr : parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(title);
  box.setText(text);
  box.setStandardButtons(buttons);
  switch (icon) {
    case TBoxIcon::None:
      box.setIcon(QMessageBox::NoIcon);
      break;
    case TBoxIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case TBoxIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case TBoxIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case TBoxIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
  }
  if (centreOnScreen) {
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      box.move(screen->geometry().center() - box.rect().center());
    }
  }
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

void ShowStandardError(QWidget* parent, const QString& message) {
  const QString text = QString::fromStdU16String(ShownExceptionText(message.toStdU16String()));
  ShowMessageBox(parent, ApplicationTitle, text, TBoxIcon::Error);
}

}  // namespace fw
