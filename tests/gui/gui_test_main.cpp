// GoogleTest with a QApplication: offscreen on Linux unless the environment names a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "gui/app_form.h"
#include "gui/message_box.h"
#include "gui_support.h"
#include "platform/desktop.h"
#include "support/test_store.h"

int main(int argc, char** argv) {
  const char* headless = fw::HeadlessQtPlatform();
  if (headless != nullptr && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", headless);
  }
  // Wine does not pass variables named QT_* to its programs: the pictures at 200 % ask for the
  // scale through a name of our own.
  if (const QByteArray scale = qgetenv("FW_SCALE_FACTOR"); !scale.isEmpty()) {
    qputenv("QT_SCALE_FACTOR", scale);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(fw::ApplicationTitle);
  // A font every machine here has, so that pictures look the same everywhere.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  // The update check of every window under test asks no real server (nothing listens on port 1)
  // and keeps its store in a place of its own.
  const fw::test::TestStore store;
  fw::TAppForm::MakerServices().Host = [] { return std::u16string(u"127.0.0.1:1"); };
  fw::TAppForm::MakerServices().StoreLocation = [&store] { return store.Location(); };
  // Windows made by any test keep their settings in temporary folders, never the real ones.
  const fw::test::SettingsSandbox settings;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
