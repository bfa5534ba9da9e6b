// TFeedbackForm: the user likes or dislikes the program, writes a message, may add an e-mail
// address, and sends it to the maker. The request runs on a thread of its own (the window stays
// responsive, the cursor shows it is busy, Send is disabled and the window cannot be closed
// until the answer is in); success closes the window, failure keeps everything entered.
#pragma once

#include <QDialog>
#include <QFrame>
#include <string>

#include "gui/pictures.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace fw {

// Panel4 and Panel5: a raised panel with a face and a caption, selected by a click.
class TChoicePanel : public QFrame {
  Q_OBJECT
 public:
  TChoicePanel(const QString& name, TPicture face, QWidget* parent);
  void SetSelected(bool selected);
  bool Selected() const { return selected_; }
  void SetCaption(const QString& caption);
  QString Caption() const;
  TPictureBox* Picture() const { return picture_; }
 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool selected_ = false;
  TPictureBox* picture_ = nullptr;
  QLabel* caption_ = nullptr;
};

class TFeedbackForm final : public QDialog {
  Q_OBJECT

 public:
  // host: the maker's web service (MakerServiceHost).
  TFeedbackForm(std::u16string host, QWidget* parent = nullptr);
  ~TFeedbackForm() override;

  void Image1Click();   // like
  void Image2Click();   // dislike
  void BitBtn1Click();  // send
  bool Sending() const { return sending_; }

 public slots:
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void SendDone(bool delivered);

  std::u16string host_;
  bool sending_ = false;
  TChoicePanel* Panel4 = nullptr;
  TChoicePanel* Panel5 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* BitBtn1 = nullptr;
};

}  // namespace fw
