#include "gui/message_box.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <map>

#include "app/app_globals.h"
#include "platform/error.h"

namespace fw {

QString ApplicationTitle = QStringLiteral("Foldwatch");

namespace {

// The boxes open now, by title and text, with the number of times the same box was asked for
// again while it was open.
struct TOpenBox {
  QPointer<QMessageBox> box;
  int repeats = 0;
};
std::map<QString, TOpenBox>& OpenBoxes() {
  static std::map<QString, TOpenBox> boxes;
  return boxes;
}

QMessageBox::Icon MessageBoxIcon(TBoxIcon icon) {
  switch (icon) {
    case TBoxIcon::None:
      return QMessageBox::NoIcon;
    case TBoxIcon::Information:
      return QMessageBox::Information;
    case TBoxIcon::Warning:
      return QMessageBox::Warning;
    case TBoxIcon::Error:
      return QMessageBox::Critical;
    case TBoxIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// Texts of boxes come from outside (names, paths, a server's answer): never read as markup, so
// nothing in them is formatted or can be a link that opens something.
void MakePlain(QMessageBox& box) {
  box.setTextFormat(Qt::PlainText);
  for (QLabel* label : box.findChildren<QLabel*>())
    label->setTextFormat(Qt::PlainText);
}

QString RepeatsText(int repeats) {
  return repeats == 1 ? QStringLiteral("This happened once more since this message appeared.")
                      : QStringLiteral("This happened %1 more times since this message appeared.")
                            .arg(repeats);
}

}  // namespace

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& title,
                                           const QString& text, TBoxIcon icon,
                                           QMessageBox::StandardButtons buttons,
                                           bool centreOnScreen) {
  // Changes keep being handled while a box is open, and each may fail for the same cause (a
  // faulty pattern, a log that cannot be written): one box per cause, counting the repeats,
  // instead of a box on a box until the stack runs out.
  const QString key = title + QChar(0) + text;
  if (auto it = OpenBoxes().find(key); it != OpenBoxes().end() && it->second.box) {
    it->second.box->setInformativeText(RepeatsText(++it->second.repeats));
    MakePlain(*it->second.box);  // the count's label is made with its first text
    return QMessageBox::NoButton;
  }
  QMessageBox box(centreOnScreen ? nullptr : parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(title);
  box.setText(text);
  box.setStandardButtons(buttons);
  box.setIcon(MessageBoxIcon(icon));
  MakePlain(box);
  if (centreOnScreen) {
    box.adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      box.move(screen->geometry().center() - box.rect().center());
    }
  }
  OpenBoxes()[key] = {&box, 0};
  const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
  OpenBoxes().erase(key);
  return pressed;
}

QMessageBox::StandardButton ShowCustomMessageDialog(QWidget* parent, const QString& message,
                                                    TBoxIcon kind,
                                                    QMessageBox::StandardButtons buttons,
                                                    const QString& caption,
                                                    const QStringList& buttonTexts) {
  QMessageBox box(parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setWindowTitle(caption);
  box.setText(message);
  box.setIcon(MessageBoxIcon(kind));
  MakePlain(box);
  box.setStandardButtons(buttons);
  // The standard buttons' values grow in their standard order (Ok ... Yes, No ...).
  qsizetype next = 0;
  for (int bit = QMessageBox::FirstButton;
       bit <= QMessageBox::LastButton && next < buttonTexts.size(); bit <<= 1) {
    const auto standard = static_cast<QMessageBox::StandardButton>(bit);
    if (QAbstractButton* button = buttons.testFlag(standard) ? box.button(standard) : nullptr) {
      button->setText(buttonTexts[next++]);
    }
  }
  QAbstractButton* clicked = nullptr;
  QObject::connect(&box, &QMessageBox::buttonClicked,
                   [&clicked](QAbstractButton* button) { clicked = button; });
  box.exec();
  return clicked == nullptr ? QMessageBox::NoButton : box.standardButton(clicked);
}

void ShowStandardError(QWidget* parent, const QString& message) {
  const QString text = QString::fromStdU16String(ShownExceptionText(message.toStdU16String()));
  ShowMessageBox(parent, ApplicationTitle, text, TBoxIcon::Error);
}

}  // namespace fw
