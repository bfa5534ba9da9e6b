/*
 * Builds the about dialog: a fixed-size black window with a raised panel holding the logo, the
 * program icon, the product name, two buttons and a link, with a hidden frame stacked beneath it.
 * A 50 ms timer steps rain_, which writes characters back through ClearCell and DrawCell into
 * cells_, a grid that paintEvent draws; SetupRain must size that grid before the first step. A
 * double-click on Image1 shows PanelEgg and starts a 5 ms timer that moves Panel1 as slide_
 * directs until it stops; a double-click on ImageEgg puts the panel back. Mouse presses on the
 * dialog or its filtered children drag the window, and Info opens PopupMenu1 through menuGuard_.
 */
#include "gui/about_box.h"

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <chrono>

#include "gui/link_label.h"
#include "gui/message_box.h"
#include "gui/pictures.h"
#include "gui/shell_actions.h"
#include "i18n/language.h"
#include "platform/files.h"
#include "services/app_identity.h"
#include "services/service_host.h"

namespace fw {
namespace {

// The fixed client size; FormCreate centres PanelEgg in it and ImageEggDblClick centres Panel1 in
// it.
constexpr int kClientWidth = 446;
constexpr int kClientHeight = 374;

QString Tr(const char16_t* text) {
  return QString::fromStdU16String(TranslateText(text));
}

// A copy of base with only the point size replaced, so family and style follow the dialog's font.
QFont PointFont(const QFont& base, qreal points) {
  QFont font(base);
  font.setPointSizeF(points);
  return font;
}

// The two buttons: white text on a dark face, readable in every style.
const char kButtonStyle[] =
    "QPushButton { color: white; background-color: #262626; border: 1px solid #707070;"
    " border-radius: 3px; padding: 0 8px; }"
    "QPushButton:hover { background-color: #363636; }"
    "QPushButton:pressed { background-color: #141414; }"
    "QPushButton:focus { border-color: #7cfc00; }";

}  // namespace

// The one stored function is returned by reference, so an assignment through it changes what every
// later ShowButtonMenu reads; the default uses steady_clock, which does not go back when the wall
// clock is set.
std::function<std::uint64_t()>& TAboutBox::TickCount() {
  static std::function<std::uint64_t()> clock = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  return clock;
}

// Empty by default, which makes LicensePrivacyPolicy1Click use ProgramDataFolder(); any other
// value gets a trailing delimiter added there.
std::u16string& TAboutBox::LicenseFolder() {
  static std::u16string folder;
  return folder;
}

TAboutBox::TAboutBox(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("AboutBox"));
  setFixedSize(kClientWidth, kClientHeight);
  // This palette is reused for Panel1 and Label2 and is the base of Label5's lime one.
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  black.setColor(QPalette::WindowText, Qt::white);
  setPalette(black);
  setAutoFillBackground(false);  // the paint event fills it

  // The hidden picture lies under the panel.
  PanelEgg = new QFrame(this);
  PanelEgg->setObjectName(QStringLiteral("PanelEgg"));
  // The frame leaves 2 pixels left and right and 3 above and below the 320 by 214 picture;
  // FormCreate replaces this position.
  PanelEgg->setGeometry(0, 0, 324, 220);
  PanelEgg->setAutoFillBackground(true);
  PanelEgg->hide();
  ImageEgg = new TPictureBox(TPicture::Cat, PanelEgg);
  ImageEgg->setObjectName(QStringLiteral("ImageEgg"));
  ImageEgg->setGeometry(2, 3, 320, 214);

  // Made after PanelEgg, so as a later sibling Qt stacks it above that frame.
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  // x 48 is (446 - 350) / 2, the same centred position ImageEggDblClick restores.
  Panel1->setGeometry(48, 42, 350, 291);
  Panel1->setAutoFillBackground(true);
  Panel1->setPalette(black);

  Image2 = new TPictureBox(TPicture::MakerLogo, Panel1);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setGeometry(3, 3, 344, 105);

  Bevel1 = new QFrame(Panel1);
  Bevel1->setObjectName(QStringLiteral("Bevel1"));
  Bevel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // One pixel larger on each side than Image1, so the box frames the 32 by 32 icon.
  Bevel1->setGeometry(9, 122, 34, 34);
  Image1 = new TPictureBox(TPicture::ProgramIcon, Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(10, 123, 32, 32);

  Label2 = new QLabel(Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(49, 122, 290, 40);
  Label2->setWordWrap(true);
  Label2->setFont(PointFont(font(), 12));
  Label2->setPalette(black);
  Label2->setTextFormat(Qt::PlainText);  // the product name from the version strings

  BitBtn1 = new QPushButton(Panel1);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn1->setGeometry(49, 224, 122, 33);
  BitBtn2 = new QPushButton(Panel1);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  BitBtn2->setGeometry(177, 224, 122, 33);
  BitBtn2->setIcon(PictureIcon(TPicture::Arrow, QSize(16, 16)));
  BitBtn2->setLayoutDirection(Qt::RightToLeft);  // the arrow at the right of the text
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    b->setFont(PointFont(font(), 12));
    b->setStyleSheet(QString::fromLatin1(kButtonStyle));
    // With auto-default off, focusing a button does not make it the default that Enter presses.
    b->setAutoDefault(false);
  }
  // Only the two buttons take the focus, OK first.
  setTabOrder(BitBtn1, BitBtn2);

  Label5 = new TLinkLabel(Panel1);
  Label5->setObjectName(QStringLiteral("Label5"));
  // 24 pixels above the panel's bottom edge (291), 18 high, across the panel's full inner width.
  Label5->setGeometry(1, 291 - 24, 348, 18);
  Label5->setAlignment(Qt::AlignCenter);
  QFont link = PointFont(font(), 8);
  link.setUnderline(true);
  Label5->setFont(link);
  QPalette lime = black;
  lime.setColor(QPalette::WindowText, QColor(0x00, 0xff, 0x00));
  Label5->setPalette(lime);
  Label5->setCursor(Qt::PointingHandCursor);
  // The label shows only the host name; the full address, the one Label5Click opens, is the
  // tooltip.
  const QString home = MakerPage(QString());
  Label5->setText(QString::fromStdU16String(DefaultMakerHost()));
  Label5->setToolTip(home);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  // The items get their texts in FormCreate by position, so this order must match items[0] to
  // items[2] there.
  QAction* credits = PopupMenu1->addAction(QString());
  credits->setObjectName(QStringLiteral("Credits1"));
  QAction* uninstall = PopupMenu1->addAction(QString());
  uninstall->setObjectName(QStringLiteral("Howtouninstall1"));
  QAction* license = PopupMenu1->addAction(QString());
  license->setObjectName(QStringLiteral("LicensePrivacyPolicy1"));

  tmTimer = new QTimer(this);
  // About twenty rain steps a second.
  tmTimer->setInterval(50);
  connect(tmTimer, &QTimer::timeout, this, &TAboutBox::tmTimerTimer);
  TimerEgg = new QTimer(this);
  TimerEgg->setInterval(5);
  connect(TimerEgg, &QTimer::timeout, this, &TAboutBox::TimerEggTimer);

  // Mouse events on these five are taken by eventFilter, so a press on them drags the window; the
  // buttons and Label5 are not listed and keep their own clicks.
  for (QWidget* w : {static_cast<QWidget*>(ImageEgg), static_cast<QWidget*>(Panel1),
                     static_cast<QWidget*>(Image1), static_cast<QWidget*>(Label2),
                     static_cast<QWidget*>(Image2)}) {
    w->installEventFilter(this);
  }
  connect(BitBtn1, &QPushButton::clicked, this, &TAboutBox::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &TAboutBox::BitBtn2Click);
  connect(Label5, &TLinkLabel::clicked, this, &TAboutBox::Label5Click);
  connect(credits, &QAction::triggered, this, &TAboutBox::Credits1Click);
  connect(uninstall, &QAction::triggered, this, &TAboutBox::Howtouninstall1Click);
  connect(license, &QAction::triggered, this, &TAboutBox::LicensePrivacyPolicy1Click);

  // FormCreate needs every widget and both timers made above: it starts tmTimer and fills texts
  // and menu items by index.
  FormCreate();
  // Centred on the primary screen's available area; without a primary screen the window keeps the
  // position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

// Every widget, the menu and both timers have this dialog or one of its frames as parent, so Qt
// deletes them with it.
TAboutBox::~TAboutBox() = default;

void TAboutBox::FormCreate() {
  StartRain();
  // The translated caption's "%s" is replaced by the product name, for example "About Foo" for
  // product "Foo".
  setWindowTitle(
      Tr(u"About %s").replace(QStringLiteral("%s"), QString::fromStdU16String(AppProduct)));
  Label2->setText(QString::fromStdU16String(AppProduct + u" " + AppVersion));
  BitBtn1->setText(Tr(u"OK"));
  BitBtn2->setText(Tr(u"Info"));
  const QList<QAction*> items = PopupMenu1->actions();
  items[0]->setText(Tr(u"Acknowledgements..."));
  items[1]->setText(Tr(u"How to uninstall..."));
  items[2]->setText(Tr(u"License..."));
  HighDPIImageYukle();
  // With the 446 by 374 client area and a 324 by 220 frame this gives (61, 77).
  PanelEgg->move((width() - PanelEgg->width()) / 2, (height() - PanelEgg->height()) / 2);
}

// Called from FormCreate and again from the screenChanged connection made in showEvent.
void TAboutBox::HighDPIImageYukle() {
  Image2->Reload();
  ImageEgg->Reload();
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A move to a screen of another density draws the pictures anew.
  if (!screenWatched_ && windowHandle() != nullptr) {
    // The flag keeps later shows from connecting the same handler again; windowHandle() can be
    // null before the native window exists, so the connection waits for a show where it is not.
    screenWatched_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { HighDPIImageYukle(); });
  }
}

// The rain.

void TAboutBox::StartRain() {
  // The grid is sized from frameGeometry(), the window with its frame, not from the 446 by 374
  // client size.
  const QSize outer = frameGeometry().size();
  bitmapWidth = outer.width();
  bitmapHeight = outer.height();
  SetupRain();
  tmTimer->start();
}

void TAboutBox::SetupRain() {
  rain_.SetupRain(bitmapWidth, bitmapHeight);
  gridColumns_ = rain_.MatrixWidth();
  gridRows_ = rain_.MatrixHeight() + 2;  // drops go two rows below the grid
  // Every cell is reset to black; with a matrix of 40 by 30, for example, the grid has 40 * 32 =
  // 1280 cells.
  cells_.assign(static_cast<std::size_t>(gridColumns_) * static_cast<std::size_t>(gridRows_),
                TCell{});
  update();
}

// Every resize rebuilds the grid through SetupRain, which clears all cells; the timer keeps
// running.
void TAboutBox::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  const QSize outer = frameGeometry().size();
  bitmapWidth = outer.width();
  bitmapHeight = outer.height();
  SetupRain();
}

void TAboutBox::tmTimerTimer() {
  // The rain receives this dialog as its canvas and calls back ClearCell and DrawCell for each
  // cell it changes.
  rain_.RainStep(*this);
}

// Takes pixel coordinates. The sign test comes first in meaning: integer division truncates toward
// zero, so x = -1 would give column 0 and land inside the grid without it.
TAboutBox::TCell* TAboutBox::Cell(int x, int y) {
  const int column = x / kRainCharWidth, row = y / kRainCharHeight;
  if (x < 0 || y < 0 || column >= gridColumns_ || row >= gridRows_) return nullptr;
  return &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(gridColumns_) +
                 static_cast<std::size_t>(column)];
}

// Takes column and row, not pixels; outside the grid it answers 0, the same as a black cell.
char16_t TAboutBox::CellAt(int column, int row) const {
  if (column < 0 || row < 0 || column >= gridColumns_ || row >= gridRows_) return 0;
  return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(gridColumns_) +
                static_cast<std::size_t>(column)]
      .c;
}

void TAboutBox::ClearCell(int x, int y) {
  if (TCell* cell = Cell(x, y)) {
    *cell = TCell{};
    update(x, y, kRainCharWidth, kRainCharHeight);
  }
}

// qRgb gives a fully opaque colour; positions outside the grid are dropped without a repaint.
void TAboutBox::DrawCell(int x, int y, char16_t c, TRainColour colour) {
  if (TCell* cell = Cell(x, y)) {
    cell->c = c;
    cell->colour = qRgb(colour.Red, colour.Green, colour.Blue);
    update(x, y, kRainCharWidth, kRainCharHeight);
  }
}

// Only cells that meet the damaged rectangle are drawn, clamped to the grid; cells holding 0 are
// skipped and stay black.
void TAboutBox::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.fillRect(event->rect(), Qt::black);
  QFont rainFont = font();
  // The glyph's pixel size equals the cell height, so each character fills its cell from the top.
  rainFont.setPixelSize(kRainCharHeight);
  p.setFont(rainFont);
  const QRect area = event->rect();
  const int firstColumn = qMax(0, area.left() / kRainCharWidth);
  const int lastColumn = qMin(gridColumns_ - 1, area.right() / kRainCharWidth);
  const int firstRow = qMax(0, area.top() / kRainCharHeight);
  const int lastRow = qMin(gridRows_ - 1, area.bottom() / kRainCharHeight);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const TCell& cell =
          cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(gridColumns_) +
                 static_cast<std::size_t>(column)];
      if (cell.c == 0) continue;
      p.setPen(QColor(cell.colour));
      p.drawText(
          QRect(column * kRainCharWidth, row * kRainCharHeight, kRainCharWidth, kRainCharHeight),
          Qt::AlignLeft | Qt::AlignTop, QString(QChar(cell.c)));
    }
  }
}

// The hidden picture.

void TAboutBox::Image1DblClick() {
  // A second double-click while the panel is moving is ignored.
  if (slide_.Running()) return;
  PanelEgg->show();
  slide_.Start();
  TimerEgg->start();
}

void TAboutBox::TimerEggTimer() {
  // Only x changes; slide_ computes the next x from the current one and the window width.
  Panel1->move(slide_.Step(Panel1->x(), width()), Panel1->y());
  if (!slide_.Running()) TimerEgg->stop();
}

void TAboutBox::ImageEggDblClick() {
  // While slide_ refuses the return, the picture stays uncovered.
  if (!slide_.Return()) return;
  PanelEgg->hide();
  Panel1->move((width() - Panel1->width()) / 2, Panel1->y());
}

// Dragging.

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
  // Mouse events on the filtered children are consumed so the children never see them; every other
  // event passes on.
  switch (event->type()) {
    case QEvent::MouseButtonDblClick:
      // Double-clicks on the other filtered widgets are consumed without an action.
      if (watched == Image1) Image1DblClick();
      if (watched == ImageEgg) ImageEggDblClick();
      return true;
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

void TAboutBox::mousePressEvent(QMouseEvent* event) {
  FormMouseDown(event);
}
void TAboutBox::mouseMoveEvent(QMouseEvent* event) {
  FormMouseMove(event);
}
void TAboutBox::mouseReleaseEvent(QMouseEvent* event) {
  FormMouseUp(event);
}

void TAboutBox::FormMouseDown(QMouseEvent* event) {
  // A right press starts no drag.
  if (event->button() == Qt::RightButton) return;
  dragging = true;
  // Global coordinates make the drag independent of which widget sent the event: a press at (500,
  // 300) then a move to (510, 305) moves the window by (10, 5).
  const QPoint p = event->globalPosition().toPoint();
  dx = p.x();
  dy = p.y();
}

void TAboutBox::FormMouseMove(QMouseEvent* event) {
  // Moves without a preceding left or middle press do nothing.
  if (!dragging) return;
  const QPoint p = event->globalPosition().toPoint();
  move(pos() + QPoint(p.x() - dx, p.y() - dy));
  dx = p.x();
  dy = p.y();
}

void TAboutBox::FormMouseUp(QMouseEvent*) {
  // Any button's release ends the drag.
  dragging = false;
}

// Buttons and links.

void TAboutBox::BitBtn1Click() {
  accept();
}

void TAboutBox::BitBtn2Click() {
  ShowButtonMenu(BitBtn2, PopupMenu1);
}

void TAboutBox::ShowButtonMenu(QPushButton* button, QMenu* menu) {
  // The click on the button that closed the open menu does not open it again.
  if (!menuGuard_.ShouldOpen(button, menu, TickCount()())) return;
  // exec blocks until the menu closes, so Closed records the moment it really closed; the menu
  // opens at the button's bottom-left corner.
  menu->exec(button->mapToGlobal(QPoint(0, button->height())));
  menuGuard_.Closed(button, menu, TickCount()());
}

void TAboutBox::Label5Click() {
  OpenWebLink(MakerPage(QString()));
}

// Each menu item opens a page under the maker's address; Label5 opens its root.
void TAboutBox::Credits1Click() {
  OpenWebLink(MakerPage(QStringLiteral("blog/credits-and-acknowledgements/")));
}

void TAboutBox::Howtouninstall1Click() {
  OpenWebLink(MakerPage(QStringLiteral("blog/how-to-uninstall-halvern-software/")));
}

void TAboutBox::LicensePrivacyPolicy1Click() {
  // The test folder gets a trailing delimiter; ProgramDataFolder() is used as returned, and
  // license.txt is appended directly.
  const std::u16string folder =
      LicenseFolder().empty() ? ProgramDataFolder() : IncludeTrailingPathDelimiter(LicenseFolder());
  const std::u16string path = folder + u"license.txt";
  if (FileExists(path)) {
    ShellActions().OpenTextFile(QString::fromStdU16String(path));
  } else {
    // A missing file gives an error box instead of opening anything.
    ShowMessageBox(this, Tr(u"License"), Tr(u"File not found!"), TBoxIcon::Error);
  }
}

}  // namespace fw
