/*
 * Builds the date/time format dialog: a label, one radio button per slot of RadioButtons in a
 * button group whose ids are the slot indices, a custom-format line edit, and OK and Cancel
 * buttons. The constructor lays these out, then FormCreate checks the option that matches
 * CurrentDateTimeFormat. OK turns the checked id and the edit's text into a format through
 * ChosenDateTimeFormat and stores it in the global. Both buttons close the dialog, which then
 * deletes itself. showEvent centres the dialog on its screen the first time it is shown.
 */
#include "gui/form_datetime.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/date_time_options.h"

namespace fw {

TFormDatetime::TFormDatetime(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("FormDatetime"));
  // Closing deletes the dialog, so no pointer to it may be used after close().
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("Change Datetime Format"));
  // Fixed English texts, in tab order.
  Label1 = new QLabel(QStringLiteral("Datetime Format:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  options_ = new QButtonGroup(this);
  auto* choices = new QVBoxLayout;
  // The group id of each button equals its index in RadioButtons, so checkedId() in Button1Click
  // names the same slot. Indices below kCustomDateTimeOption show a preset's text and the rest
  // show "Custom". Object names are one-based: RadioButton1 to RadioButton5.
  for (int i = 0; i < static_cast<int>(RadioButtons.size()); ++i) {
    const QString text = i < kCustomDateTimeOption
                             ? QString::fromStdU16String(
                                   std::u16string(kDateTimePresets[static_cast<std::size_t>(i)]))
                             : QStringLiteral("Custom");
    auto* button = new QRadioButton(text, this);
    button->setObjectName(QStringLiteral("RadioButton%1").arg(i + 1));
    options_->addButton(button, i);
    choices->addWidget(button);
    RadioButtons[static_cast<std::size_t>(i)] = button;
  }
  // Starts with the first preset's text; FormCreate replaces it only when the current format is
  // custom.
  Edit1 = new QLineEdit(QString::fromStdU16String(std::u16string(kDateTimePresets[0])), this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setAccessibleName(QStringLiteral("Custom format"));
  choices->addWidget(Edit1);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button2 = new QPushButton(QStringLiteral("Cancel"), this);
  Button2->setObjectName(QStringLiteral("Button2"));
  // autoDefault is cleared as well, because in a QDialog a focused auto-default button would
  // otherwise take Enter.
  for (QPushButton* button : {Button1, Button2}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  connect(Button1, &QPushButton::clicked, this, &TFormDatetime::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TFormDatetime::Button2Click);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  // Row 0 holds the label and the choices; row 1 holds the buttons across both columns.
  auto* grid = new QGridLayout(this);
  grid->addWidget(Label1, 0, 0, Qt::AlignTop);
  grid->addLayout(choices, 0, 1);
  grid->addLayout(buttons, 1, 0, 1, 2);
  // Not resizable: the window takes the size its contents need (283 x 179 at the design's
  // font).
  grid->setSizeConstraint(QLayout::SetFixedSize);
  // Runs last because it reads RadioButtons and Edit1, which must exist by then.
  FormCreate();
}

void TFormDatetime::FormCreate() {
  // The result is used directly as an index, so it must lie within the five slots of RadioButtons.
  const int option = DateTimeOptionOf(CurrentDateTimeFormat);
  RadioButtons[static_cast<std::size_t>(option)]->setChecked(true);
  if (option == kCustomDateTimeOption)
    Edit1->setText(QString::fromStdU16String(CurrentDateTimeFormat));
}

void TFormDatetime::Button1Click() {
  // The checked id is the slot index given to addButton; the edit's text goes along even when a
  // preset is checked.
  CurrentDateTimeFormat =
      ChosenDateTimeFormat(options_->checkedId(), Edit1->text().toStdU16String());
  close();
}

void TFormDatetime::Button2Click() {
  close();
}

void TFormDatetime::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centred on the screen when first shown.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (const QScreen* screen = this->screen()) {
      // Adding pos() makes up for the gap between the frame and the widget origin. For example,
      // with a screen centre of (960, 540), a frame centre of (300, 200) and pos (160, 110), the
      // dialog moves to (820, 450).
      move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    }
  }
}

}  // namespace fw
