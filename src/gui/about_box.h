// TAboutBox: the about window. A small black window with the maker's logo, the program's icon,
// name and version, OK and Info (a menu of three documents) and a link to the maker's home
// page. Green letters fall around and behind the panel; a double-click on the program's icon
// slides the panel away and uncovers a picture of a cat. The window can be dragged by its
// background, panel, pictures and product name.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "services/about_model.h"

class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace fw {

class TLinkLabel;
class TPictureBox;

class TAboutBox final : public QDialog, private TRainCanvas {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* parent = nullptr);
  ~TAboutBox() override;

  // Handlers, under their design names.
  void tmTimerTimer();
  void TimerEggTimer();
  void Image1DblClick();
  void ImageEggDblClick();
  void BitBtn1Click();
  void BitBtn2Click();
  void Label5Click();
  void Credits1Click();
  void Howtouninstall1Click();
  void LicensePrivacyPolicy1Click();
  // Draws the logo and the cat again for the density of the current screen.
  void HighDPIImageYukle();

  // Milliseconds since an arbitrary start (the menu guard's clock); tests replace it.
  static std::function<std::uint64_t()>& TickCount();
  // The folder in which "License..." looks for license.txt: the program's data folder unless a test
  // sets another.
  static std::u16string& LicenseFolder();

  const TRain& Rain() const { return rain_; }
  const TEggSlide& Slide() const { return slide_; }
  QMenu* PopupMenu1 = nullptr;
  // The character and colour of a rain cell (for pictures and tests); 0 when it is black.
  char16_t CellAt(int column, int row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct TCell {
    char16_t c = 0;
    QRgb colour = 0;
  };

  void FormCreate();
  void StartRain();
  void SetupRain();
  void ShowButtonMenu(QPushButton* button, QMenu* menu);
  void FormMouseDown(QMouseEvent* event);
  void FormMouseMove(QMouseEvent* event);
  void FormMouseUp(QMouseEvent* event);
  TCell* Cell(int x, int y);

  // TRainCanvas: the rain draws into a grid of cells that the paint event shows.
  void ClearCell(int x, int y) override;
  void DrawCell(int x, int y, char16_t c, TRainColour colour) override;

  TRain rain_;
  std::vector<TCell> cells_;
  int gridColumns_ = 0;
  int gridRows_ = 0;
  int bitmapWidth = 0;
  int bitmapHeight = 0;
  bool dragging = false;
  int dx = 0;
  int dy = 0;
  TEggSlide slide_;
  TButtonMenuGuard menuGuard_;
  bool screenWatched_ = false;

  QFrame* PanelEgg = nullptr;
  TPictureBox* ImageEgg = nullptr;
  QFrame* Panel1 = nullptr;
  TPictureBox* Image2 = nullptr;
  QFrame* Bevel1 = nullptr;
  TPictureBox* Image1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* BitBtn2 = nullptr;
  TLinkLabel* Label5 = nullptr;
  QTimer* tmTimer = nullptr;
  QTimer* TimerEgg = nullptr;
};

}  // namespace fw
