// GoogleTest with a QApplication: offscreen on Linux unless the environment names a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "gui/message_box.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  const char* headless = fw::HeadlessQtPlatform();
  if (headless != nullptr && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", headless);
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(fw::ApplicationTitle);
  // A font every machine here has, so that pictures look the same everywhere.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
