// Pictures of the maker's windows for a person to look at: the notice, the feedback window and
// the about window (with its rain, and with the hidden picture uncovered). Run with
// FW_SCREENSHOT_DIR set (CTest entries gui_maker_screenshots_*, at scale 1 and 2); elsewhere
// skipped. A picture taken at twice the density gets "@2x" in its name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QWidget>

#include "gui/about_box.h"
#include "gui/app_form.h"
#include "gui/feedback_form.h"
#include "gui/new_ver.h"
#include "gui_support.h"
#include "platform/files.h"
#include "services/app_identity.h"
#include "services/update_check.h"
#include "support/child_process.h"
#include "support/scenario_ports.h"
#include "support/test_store.h"

namespace fw {
namespace {

int DistinctColours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2)
      colours.insert(image.pixel(x, y));
  }
  return static_cast<int>(colours.size());
}

class MakerScreenshot : public testing::Test {
 protected:
  void SetUp() override {
    const QString setting = qEnvironmentVariable("FW_SCREENSHOT_DIR");
    if (setting.isEmpty()) GTEST_SKIP() << "FW_SCREENSHOT_DIR is not set";
    dir_ = QString::fromStdU16String(test::TestPath(setting.toStdString()));
    InitAppIdentity(ProgramFilePath());
  }
  void Save(QWidget* w, const QString& name) {
    const QPixmap picture = w->grab();
    const QString suffix = picture.devicePixelRatio() > 1.5 ? QStringLiteral("@2x") : QString();
    const QImage image = picture.toImage();
    ASSERT_TRUE(image.save(dir_ + "/" + name + suffix + ".png"));
    EXPECT_GT(DistinctColours(image), 20) << name.toStdString();
  }
  QString dir_;
};

TEST_F(MakerScreenshot, TheNotice) {
  CheckState().ReportedVersion = u"2.1";
  TNewVer notice(nullptr);
  ASSERT_TRUE(test::WaitFor([&] { return notice.isVisible() && !notice.Animating(); }));
  test::RunFor(200);
  Save(&notice, "notice");
  CheckState().ReportedVersion.clear();
}

TEST_F(MakerScreenshot, TheFeedbackWindow) {
  TFeedbackForm form(u"127.0.0.1:1");
  form.show();
  form.Image1Click();
  form.findChild<QPlainTextEdit*>("Memo1")->setPlainText(
      "Watching my downloads folder works well.\nA filter for folders only would be nice.");
  form.findChild<QLineEdit*>("Edit1")->setText("me@example.com");
  test::RunFor(200);
  Save(&form, "feedback");
}

TEST_F(MakerScreenshot, TheAboutWindow) {
  TAboutBox box;
  box.show();
  // Enough ticks for the letters to fill the window. Both animations go by timer ticks, which
  // come far apart under Wine on a loaded machine: the waits are generous.
  ASSERT_TRUE(test::WaitFor([&] { return box.Rain().RainTick() >= 60; }, 60000));
  Save(&box, "about");
  box.Image1DblClick();
  ASSERT_TRUE(test::WaitFor([&] { return !box.Slide().Running(); }, 60000));
  test::RunFor(300);
  Save(&box, "about-cat");
}

// The real flow: the main window's check against a local service, and the notice above it at
// the top right of the screen (a picture of the whole screen where there is one: Xvfb).
TEST_F(MakerScreenshot, TheNoticeOverTheMainWindow) {
  const auto saved = TAppForm::MakerServices();
  test::TestStore store;
  TAppForm::MakerServices().Host = [] { return test::ScenarioHost("check21"); };
  TAppForm::MakerServices().StoreLocation = [&store] { return store.Location(); };
  TCheckState& state = CheckState();
  if (state.CheckStarted) test::WaitFor([&] { return state.CheckDone.load(); }, 30000);
  ReleaseChecker();
  ResetCheckState(state);
  delete NewVer.data();
  TNewVer::CloseCountdown() = 11;
  {
    TAppForm form;
    form.show();
    ASSERT_TRUE(test::WaitFor([&] { return NewVer && NewVer->isVisible() && !NewVer->Animating(); },
                              30000));
    test::RunFor(300);
    const QPixmap screen = form.screen()->grabWindow(0);
    if (!screen.isNull()) {
      const QString suffix = screen.devicePixelRatio() > 1.5 ? QStringLiteral("@2x") : QString();
      ASSERT_TRUE(screen.save(dir_ + "/screen-notice" + suffix + ".png"));
    }
  }
  ResetCheckState(state);
  TAppForm::MakerServices() = saved;
}

}  // namespace
}  // namespace fw
