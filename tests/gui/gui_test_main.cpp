// GoogleTest with a QApplication: offscreen unless the environment names a platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include "gui/message_box.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(fw::ApplicationTitle);
  // A font every machine here has, so that pictures look the same everywhere.
  QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
