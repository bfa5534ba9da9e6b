// The one way the program shows a modal message box. Every box is a QMessageBox named
// "MessageBox", so that tests find and answer it; while it is open, the window goes on handling
// changes (its loop dispatches them). Every text is shown as plain text, never as markup.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

namespace fw {

// The title of boxes that have none of their own: "Foldwatch".
extern QString ApplicationTitle;

enum class TBoxIcon { None, Information, Warning, Error, Question };

// Shows a modal box and returns the button pressed. centreOnScreen places it in the middle of
// the screen instead of over its parent. While a box of the same title and text is open, no
// second one is shown: the open box counts the repeat (in its informative text) and this
// returns NoButton at once.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, const QString& title,
                                           const QString& text, TBoxIcon icon,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           bool centreOnScreen = false);

// A confirmation with texts of the caller's own: the box of `kind` with `buttons` in their
// standard order (Yes before No), `caption` as its title, and the k-th button captioned with the
// k-th of `buttonTexts` (buttons beyond the list keep their standard texts). Returns the button
// that closed it, NoButton when it was closed otherwise.
QMessageBox::StandardButton ShowCustomMessageDialog(QWidget* parent, const QString& message,
                                                    TBoxIcon kind,
                                                    QMessageBox::StandardButtons buttons,
                                                    const QString& caption,
                                                    const QStringList& buttonTexts);

// The standard error box of an exception that left a handler: its text with a full stop added
// when it does not end in one, an error icon, OK, the application title.
void ShowStandardError(QWidget* parent, const QString& message);

}  // namespace fw
