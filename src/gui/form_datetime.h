// TFormDatetime: the date/time format dialog of Settings > Change Datetime Format....
//
// Modeless, one per use, destroyed when closed. It opens on the option that shows
// CurrentDateTimeFormat (a preset it equals exactly, else "Custom" with the format in the
// custom box). OK sets CurrentDateTimeFormat for the rest of this run (nothing is stored; rows
// already listed keep their text); Cancel, Escape and the close box change nothing. There is
// no default button: Enter does not press OK. GUI thread only.
#pragma once

#include <QDialog>
#include <array>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace fw {

class TFormDatetime final : public QDialog {
  Q_OBJECT

 public:
  explicit TFormDatetime(QWidget* parent = nullptr);

  void Button1Click();  // OK
  void Button2Click();  // Cancel

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();

  QLabel* Label1 = nullptr;
  std::array<QRadioButton*, 5> RadioButtons{};  // RadioButton1 ... RadioButton5 ("Custom")
  QButtonGroup* options_ = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  bool shownOnce_ = false;
};

}  // namespace fw
