// foldwatch: the program with its window.
#include <QApplication>

#include "gui/app_form.h"
#include "gui/message_box.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  // The named mutex is held for the process's life and tells installers that the program
  // runs; a second copy runs all the same.
  fw::CreateProgramMutex(u"HALVERN_Foldwatch");
  QApplication app(argc, argv);
  // The title of message boxes that have none of their own.
  QApplication::setApplicationName(fw::ApplicationTitle);
  fw::TAppForm form;
  form.show();
  return QApplication::exec();
}
