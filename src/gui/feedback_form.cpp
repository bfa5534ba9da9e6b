/*
 * Builds the feedback dialog. Two panels act as a like/dislike pair, alongside a message box
 * capped at kFeedbackMessageLimit, an e-mail line and a Send button. Send gathers the fields and
 * lets BuildFeedbackFields check them. It then sends them on a detached thread whose result
 * returns through a queued call to SendDone on the application's thread. While sending_ is set,
 * the dialog refuses Escape and closing and keeps a wait cursor overridden. SendDone or the
 * destructor restores that cursor. A QPointer makes the queued call do nothing if the dialog is
 * gone by then.
 */
#include "gui/feedback_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <thread>
#include <utility>

#include "gui/image_list.h"
#include "gui/message_box.h"
#include "gui/pictures.h"
#include "i18n/language.h"
#include "services/app_identity.h"
#include "services/feedback.h"

namespace fw {
namespace {

QString Tr(const char16_t* text) {
  return QString::fromStdU16String(TranslateText(text));
}

QFont PointFont(const QFont& base, qreal points, bool bold = false) {
  QFont font(base);
  font.setPointSizeF(points);
  font.setBold(bold);
  return font;
}

// A fixed height keeps the column layout from stretching the strip; only the message box grows.
QWidget* Strip(const char* name, int height, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setFixedHeight(height);
  return w;
}

}  // namespace

// SetSelected runs last because it colours caption_, which must exist by then.
TChoicePanel::TChoicePanel(const QString& name, TPicture face, QWidget* parent) : QFrame(parent) {
  setObjectName(name);
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);
  setCursor(Qt::PointingHandCursor);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  picture_ = new TPictureBox(face, this);
  picture_->setFixedSize(32, 32);
  caption_ = new QLabel(this);
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setTextFormat(Qt::PlainText);
  caption_->setFont(PointFont(font(), 12));
  row->addWidget(picture_);
  row->addWidget(caption_, 1);
  SetSelected(false);
}

// Colours come from the application palette, not the panel's current one, so toggling back and
// forth always lands on the same two looks. The caption gets the palette too, so its text colour
// follows the selection.
void TChoicePanel::SetSelected(bool selected) {
  selected_ = selected;
  const QPalette base = QApplication::palette();
  QPalette p = palette();
  p.setColor(QPalette::Window, base.color(selected ? QPalette::Highlight : QPalette::Button));
  p.setColor(QPalette::WindowText,
             base.color(selected ? QPalette::HighlightedText : QPalette::WindowText));
  setPalette(p);
  caption_->setPalette(p);
  setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

void TChoicePanel::SetCaption(const QString& caption) {
  caption_->setText(caption);
}

QString TChoicePanel::Caption() const {
  return caption_->text();
}

void TChoicePanel::mousePressEvent(QMouseEvent* event) {
  event->accept();  // the release comes here too, also from the face and the caption
}

void TChoicePanel::mouseReleaseEvent(QMouseEvent* event) {
  // A click counts only when the left button is released inside the panel, so pressing and then
  // dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    emit clicked();
  }
}

TFeedbackForm::TFeedbackForm(std::u16string host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      host_(std::move(host)) {
  setObjectName(QStringLiteral("FeedbackForm"));
  // The sizes below fit this fixed size: strips of 46, 30 and 40 pixels, with the message box
  // taking what remains.
  setFixedSize(525, 326);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(4);

  QWidget* panel3 = Strip("Panel3", 46, this);
  auto* choices = new QHBoxLayout(panel3);
  choices->setContentsMargins(0, 0, 0, 0);
  choices->setSpacing(4);
  Panel4 = new TChoicePanel(QStringLiteral("Panel4"), TPicture::SmileFace, panel3);
  Panel4->Picture()->setObjectName(QStringLiteral("Image1"));
  Panel5 = new TChoicePanel(QStringLiteral("Panel5"), TPicture::SadFace, panel3);
  Panel5->Picture()->setObjectName(QStringLiteral("Image2"));
  // Panel5 keeps 256 pixels, and Panel4 takes the rest through its stretch of 1.
  Panel5->setFixedWidth(256);
  choices->addWidget(Panel4, 1);
  choices->addWidget(Panel5);

  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFont(PointFont(font(), 12));
  Label1->setTextFormat(Qt::PlainText);  // these three are translations from language files
  Label2 = new QLabel(this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setFont(PointFont(font(), 10, true));
  Label2->setTextFormat(Qt::PlainText);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setFont(PointFont(font(), 10));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setTabChangesFocus(true);
  // Cutting the text fires textChanged once more, but then the size is within the limit, so the
  // handler stops there. With a limit of 10,000, pasting 200 characters at position 9,950 leaves
  // the cursor at 10,150. The cursor is clamped to 10,000 and only the first 10,000 characters are
  // kept, so the cursor ends at the end.
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
    // At most 10,000 characters, as the box of the window design holds.
    const QString text = Memo1->toPlainText();
    if (text.size() <= kFeedbackMessageLimit) return;
    QTextCursor cursor = Memo1->textCursor();
    const int position = qMin(cursor.position(), kFeedbackMessageLimit);
    Memo1->setPlainText(text.left(kFeedbackMessageLimit));
    cursor = Memo1->textCursor();
    cursor.setPosition(position);
    Memo1->setTextCursor(cursor);
  });

  QWidget* panel1 = Strip("Panel1", 30, this);
  auto* emailRow = new QHBoxLayout(panel1);
  emailRow->setContentsMargins(0, 0, 0, 0);
  Label3 = new QLabel(panel1);
  Label3->setObjectName(QStringLiteral("Label3"));
  Label3->setFont(PointFont(font(), 10));
  Label3->setTextFormat(Qt::PlainText);
  Edit1 = new QLineEdit(panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setFont(PointFont(font(), 10));
  // The address line is capped at kFeedbackEmailLimit characters as it is typed.
  Edit1->setMaxLength(kFeedbackEmailLimit);
  emailRow->addWidget(Label3, 0, Qt::AlignVCenter);
  emailRow->addWidget(Edit1, 1);

  QWidget* panel2 = Strip("Panel2", 40, this);
  auto* buttonRow = new QHBoxLayout(panel2);
  buttonRow->setContentsMargins(0, 4, 0, 4);
  BitBtn1 = new QPushButton(panel2);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setFixedWidth(180);
  BitBtn1->setFont(PointFont(font(), 10, true));
  BitBtn1->setIcon(ImageListIcon(3));  // feedback
  // No default button: Enter in the address box sends nothing.
  BitBtn1->setAutoDefault(false);
  BitBtn1->setDefault(false);
  buttonRow->addStretch(1);
  buttonRow->addWidget(BitBtn1);

  column->addWidget(panel3);
  column->addWidget(Label1);
  column->addWidget(Label2);
  column->addWidget(Memo1, 1);
  column->addWidget(panel1);
  column->addWidget(panel2);

  // The panels take no focus, so Tab cycles through the message, the address and Send only.
  setTabOrder(Memo1, Edit1);
  setTabOrder(Edit1, BitBtn1);
  Panel4->setFocusPolicy(Qt::NoFocus);
  Panel5->setFocusPolicy(Qt::NoFocus);

  connect(Panel4, &TChoicePanel::clicked, this, &TFeedbackForm::Image1Click);
  connect(Panel5, &TChoicePanel::clicked, this, &TFeedbackForm::Image2Click);
  connect(BitBtn1, &QPushButton::clicked, this, &TFeedbackForm::BitBtn1Click);

  // FormCreate sets the translated texts once every widget it names exists.
  FormCreate();
  Memo1->setFocus();
  // The dialog is centred on the primary screen's free area. Without a screen, it keeps the
  // position the window system gives.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Override cursors stack, so one left set by an unfinished send must be restored here.
TFeedbackForm::~TFeedbackForm() {
  if (sending_) QApplication::restoreOverrideCursor();
}

void TFeedbackForm::FormCreate() {
  setWindowTitle(QString::fromStdU16String(AppProduct) + QLatin1Char(' ') + Tr(u"feedback"));
  Label1->setText(Tr(u"We would really appreciate your feedback."));
  Label2->setText(Tr(u"What did you like or dislike?"));
  Label3->setText(Tr(u"Include my e-mail:"));
  BitBtn1->setText(Tr(u"Send"));
  Panel4->SetCaption(Tr(u"I like it!"));
  Panel5->SetCaption(Tr(u"I dislike it!"));
}

// Selecting one panel clears the other. Clicking a selected panel keeps it selected, so once
// chosen, neither is cleared again. Both start unselected.
void TFeedbackForm::Image1Click() {
  if (!Panel4->Selected()) Panel4->SetSelected(true);
  if (Panel5->Selected()) Panel5->SetSelected(false);
}

void TFeedbackForm::Image2Click() {
  if (!Panel5->Selected()) Panel5->SetSelected(true);
  if (Panel4->Selected()) Panel4->SetSelected(false);
}

void TFeedbackForm::BitBtn1Click() {
  // Repeated clicks while a request is out are ignored.
  if (sending_) return;
  TFeedbackInput input;
  input.LikeSelected = Panel4->Selected();
  input.DislikeSelected = Panel5->Selected();
  input.LikeCaption = Panel4->Caption().toStdU16String();
  input.DislikeCaption = Panel5->Caption().toStdU16String();
  // Each "\n" becomes "\r\n": "a\nb" is sent as "a\r\nb".
  input.Message =
      Memo1->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")).toStdU16String();
  input.Email = Edit1->text().toStdU16String();
  input.AppDisplayName = AppDisplayName;
  input.AppVersion = AppVersion;
  TFeedbackProblem problem = TFeedbackProblem::None;
  // The problem is reported through the out-parameter; only an empty message or an invalid address
  // stops the send here.
  const std::vector<std::u16string> fields = BuildFeedbackFields(input, problem);
  if (problem == TFeedbackProblem::EmptyMessage) {
    Memo1->setFocus();
    QApplication::beep();
    return;
  }
  if (problem == TFeedbackProblem::InvalidEmail) {
    Edit1->setFocus();
    ShowMessageBox(this, Tr(u"Failure"), Tr(u"Invalid e-mail address!"), TBoxIcon::Error);
    return;
  }

  // The request runs beside the window; its answer comes back through the event loop.
  sending_ = true;
  BitBtn1->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  QPointer<TFeedbackForm> self(this);
  // host and fields are captured by value, so the thread does not read the dialog's members.
  std::thread([self, host = host_, fields] {
    const bool delivered = SendFeedback(host, fields);
    // The queued call runs on the thread of qApp, where widgets may be touched.
    QMetaObject::invokeMethod(
        qApp,
        [self, delivered] {
          if (self) self->SendDone(delivered);
        },
        Qt::QueuedConnection);
  }).detach();
}

// sending_ is cleared first so the dialog can close again. Success closes it with accept();
// failure keeps everything entered for another try.
void TFeedbackForm::SendDone(bool delivered) {
  sending_ = false;
  QApplication::restoreOverrideCursor();
  BitBtn1->setEnabled(true);
  if (delivered) {
    ShowMessageBox(this, Tr(u"Success"),
                   Tr(u"Your feedback is received.") + QStringLiteral("\n\n") + Tr(u"Thank you!"),
                   TBoxIcon::Information);
    accept();
    return;
  }
  ShowMessageBox(this, Tr(u"Failure"),
                 Tr(u"Something went wrong. Your feedback could not be delivered.") +
                     QStringLiteral("\n\n") + Tr(u"Please try again later."),
                 TBoxIcon::Error);
}

void TFeedbackForm::reject() {
  // Escape and the close button both come through here.
  if (sending_) return;  // the answer is on its way
  QDialog::reject();
}

void TFeedbackForm::closeEvent(QCloseEvent* event) {
  // Closing through the window system is refused the same way while sending.
  if (sending_) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace fw
