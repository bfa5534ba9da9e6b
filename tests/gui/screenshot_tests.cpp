// A picture of the window while it lists a few changes. Runs under Xvfb (CTest entry
// gui_screenshot_xvfb), which sets FW_SCREENSHOT_DIR; elsewhere it is skipped.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QSet>

#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui_support.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/temp_tree.h"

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

TEST(Screenshot, TheWindowListingChanges) {
  const QString setting = qEnvironmentVariable("FW_SCREENSHOT_DIR");
  if (setting.isEmpty()) GTEST_SKIP() << "FW_SCREENSHOT_DIR is not set";
  const QString dir = QString::fromStdU16String(test::TestPath(setting.toStdString()));
  test::TempTree tree;
  TAppForm form;
  form.show();
  form.activateWindow();
  form.findChild<QLineEdit*>("Edit1")->setText(QString::fromStdU16String(tree.RootText(true)));
  form.findChild<QPushButton*>("Button1")->click();
  auto& list = *form.ChangeList();
  // Until the watch is running, then a few changes of every kind.
  std::string probe;
  test::ProbeUntilSeen(tree, [&](const std::string& name) {
    probe = name;
    return test::WaitFor([&] { return list.TotalRows() > 0; }, 100);
  });
  tree.Remove(probe);
  test::RunFor(200);
  list.Clear();
  auto listed = [&](const char* event, const char* name) {
    return test::WaitFor([&] {
      list.Flush();
      for (int r = 0; r < list.rowCount(); ++r) {
        if (list.Event(r) == event && list.Filename(r).endsWith(name)) return true;
      }
      return false;
    });
  };
  // Step by step: Wine watches a new folder only once its creation has been seen.
  tree.MakeDir("reports");
  ASSERT_TRUE(listed("Added", "reports"));
  tree.Write("reports/2024-q1.xlsx", "q1");
  tree.Write("notes.txt", "draft");
  tree.Append("notes.txt", " and more");
  tree.Write("backup.zip", "excluded");
  tree.Rename("notes.txt", "notes-final.txt");
  tree.Write("reports/summary.docx", "s");
  ASSERT_TRUE(listed("Added", "summary.docx"));
  tree.Remove("reports/2024-q1.xlsx");
  ASSERT_TRUE(listed("Removed", "2024-q1.xlsx"));
  test::RunFor(300);
  const QImage window = form.grab().toImage();
  ASSERT_TRUE(window.save(dir + "/window.png"));
  EXPECT_GT(DistinctColours(window), 50);
  // The whole screen, where there is one (Xvfb; not Wine's null display).
  const QPixmap screen = form.screen()->grabWindow(0);
  if (!screen.isNull()) screen.save(dir + "/screen.png");
  form.findChild<QPushButton*>("Button1")->click();
}

}  // namespace
}  // namespace fw
