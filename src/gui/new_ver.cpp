#include "gui/new_ver.h"

#include <QCursor>
#include <QFrame>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include "gui/link_label.h"
#include "gui/pictures.h"
#include "gui/shell_actions.h"
#include "i18n/language.h"
#include "services/app_identity.h"
#include "services/update_check.h"

namespace fw {

QPointer<TNewVer> NewVer;

namespace {

constexpr int kClientWidth = 320;
constexpr int kClientHeight = 68;

QString Tr(const char16_t* text) {
  return QString::fromStdU16String(TranslateText(text));
}

QFont PixelFont(const QFont& base, int pixels, bool bold = false, bool underline = false) {
  QFont font(base);
  font.setPixelSize(pixels);
  font.setBold(bold);
  font.setUnderline(underline);
  return font;
}

}  // namespace

std::int64_t& TNewVer::CloseCountdown() {
  static std::int64_t countdown = 11;
  return countdown;
}

std::function<QPoint()>& TNewVer::CursorPosition() {
  static std::function<QPoint()> position = [] { return QCursor::pos(); };
  return position;
}

QString TNewVer::DownloadPage(const std::u16string& downloadUrl) {
  // The address comes from the web service: only a web page is opened, never a program or a
  // file the shell would run.
  const QString address = QString::fromStdU16String(downloadUrl).trimmed();
  return IsWebAddress(address) ? address : MakerPage(QString());
}

TNewVer::TNewVer(QWidget* mainWindow)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus),
      mainWindow_(mainWindow) {
  setObjectName(QStringLiteral("NewVer"));
  // Shown without being activated; a tool window gets no taskbar entry.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  setFont(PixelFont(font(), 11));
  setFixedSize(kClientWidth, kClientHeight);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);

  Image1 = new TPictureBox(TPicture::ProgramIcon, Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(10, 10, 48, 48);  // the icon centred in the 60 x 60 box at (4, 4)

  Panel2 = new QWidget(Panel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setGeometry(67, 1, 229, 66);
  // A press on its free area must not reach Panel1 (it would start a drag).
  Panel2->setAttribute(Qt::WA_NoMousePropagation);

  Label1 = new QLabel(Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(3, 3, 223, 16);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setFont(PixelFont(font(), 13, true));
  Label1->setTextFormat(Qt::PlainText);  // a translation from a language file

  Label2 = new TLinkLabel(Panel2);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(0, 22, 229, 44);
  Label2->setAlignment(Qt::AlignCenter);
  Label2->setWordWrap(true);
  Label2->setFont(PixelFont(font(), 13, false, true));
  Label2->setCursor(Qt::PointingHandCursor);

  Panel3 = new QWidget(Panel1);
  Panel3->setObjectName(QStringLiteral("Panel3"));
  Panel3->setGeometry(kClientWidth - 1 - 22, 1, 22, 66);

  Button1 = new QPushButton(Panel3);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(0, 0, 22, 22);
  Button1->setIcon(PictureIcon(TPicture::Close, QSize(16, 16)));
  Button1->setIconSize(QSize(16, 16));
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->setFocusPolicy(Qt::NoFocus);

  for (QWidget* w : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Image1),
                     static_cast<QWidget*>(Label1), Panel3}) {
    w->installEventFilter(this);
  }
  connect(Label2, &TLinkLabel::clicked, this, &TNewVer::Label2Click);
  connect(Button1, &QPushButton::clicked, this, &TNewVer::Button1Click);

  TimerStart = new QTimer(this);
  TimerStart->setInterval(1);
  connect(TimerStart, &QTimer::timeout, this, &TNewVer::TimerStartTimer);
  TimerClose = new QTimer(this);
  TimerClose->setInterval(1000);
  connect(TimerClose, &QTimer::timeout, this, &TNewVer::TimerCloseTimer);
  TimerLink = new QTimer(this);
  TimerLink->setInterval(100);
  connect(TimerLink, &QTimer::timeout, this, &TNewVer::TimerLinkTimer);

  FormCreate();
  TimerStart->start();
  TimerClose->start();
  TimerLink->start();
}

TNewVer::~TNewVer() = default;

void TNewVer::FormCreate() {
  // The right edge 5 pixels from the primary screen's right edge (the screen, not the work
  // area), 5 pixels from its top.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.x() + area.width() - kClientWidth - 5, area.y() + 5);
  }
  Label1->setText(Tr(u"UPDATE AVAILABLE"));
  Label2->setText(Tr(u"Click to download") + QLatin1Char(' ') +
                  QString::fromStdU16String(AppProduct) + QLatin1Char(' ') +
                  QString::fromStdU16String(CheckState().ReportedVersion));
}

bool TNewVer::Animating() const {
  return animation_ != nullptr && animation_->state() == QAbstractAnimation::Running;
}

void TNewVer::Animate(bool showing) {
  if (animation_ == nullptr) {
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(100);
    // The visible part grows out of the centre or shrinks into it.
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
      const qreal f = value.toReal();
      const int w = qMax(1, qRound(width() * f)), h = qMax(1, qRound(height() * f));
      setMask(QRegion((width() - w) / 2, (height() - h) / 2, w, h));
    });
    connect(animation_, &QVariantAnimation::finished, this, [this] {
      clearMask();
      if (hiding_) close();
    });
  }
  hiding_ = !showing;
  animation_->stop();
  animation_->setStartValue(showing ? 0.0 : 1.0);
  animation_->setEndValue(showing ? 1.0 : 0.0);
  animation_->start();
}

void TNewVer::TimerStartTimer() {
  TimerStart->stop();
  setMask(QRegion(width() / 2, height() / 2, 1, 1));
  show();
  Animate(true);
  // The main window keeps the keyboard; a failure to give it back is of no consequence.
  if (mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized()) {
    mainWindow_->activateWindow();
  }
}

void TNewVer::TimerCloseTimer() {
  if (--CloseCountdown() > 0) return;
  TimerClose->stop();
  if (isVisible()) {
    Animate(false);  // closes when it has shrunk away
  } else {
    close();
  }
}

void TNewVer::TimerLinkTimer() {
  const QPoint p = Label2->mapFromGlobal(CursorPosition()());
  const bool over = Label2->rect().contains(p);
  // The notice is never the active window, and Windows' inactive highlight is the window colour
  // itself: the link takes the highlight of an active window, or it would vanish under the mouse.
  QPalette palette = Label2->palette();
  palette.setColor(QPalette::WindowText,
                   over ? this->palette().color(QPalette::Active, QPalette::Highlight)
                        : this->palette().color(QPalette::WindowText));
  Label2->setPalette(palette);
}

void TNewVer::Label2Click() {
  const QString page = DownloadPage(CheckState().DownloadURL);
  try {
    OpenWebLink(page);
  } catch (...) {
    // The notice closes all the same.
  }
  close();
}

void TNewVer::Button1Click() {
  close();
}

bool TNewVer::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      FormMouseDown(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseMove:
      FormMouseMove(static_cast<QMouseEvent*>(event));
      return true;
    case QEvent::MouseButtonRelease:
      FormMouseUp(static_cast<QMouseEvent*>(event));
      return true;
    default:
      return false;
  }
}

void TNewVer::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event);
}
void TNewVer::mouseMoveEvent(QMouseEvent* event) {
  FormMouseMove(event);
}
void TNewVer::mouseReleaseEvent(QMouseEvent* event) {
  FormMouseUp(event);
}

void TNewVer::FormMouseDown(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) return;
  dragging = true;
  const QPoint p = event->globalPosition().toPoint();
  dx = p.x();
  dy = p.y();
}

void TNewVer::FormMouseMove(QMouseEvent* event) {
  if (!dragging) return;
  const QPoint p = event->globalPosition().toPoint();
  move(pos() + QPoint(p.x() - dx, p.y() - dy));
  dx = p.x();
  dy = p.y();
}

void TNewVer::FormMouseUp(QMouseEvent*) {
  dragging = false;
}

}  // namespace fw
