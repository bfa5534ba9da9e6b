// foldwatch: the program with its window.
#include <QApplication>

#include "gui/app_form.h"
#include "gui/message_box.h"
#include "platform/desktop.h"

int main(int argc, char** argv) {
  // 1: the named mutex, held for the process's life; a second copy runs all the same.
  fw::CreateProgramMutex(u"HALVERN_Foldwatch");
  // 2: the application and its title, the title of boxes without one of their own.
  QApplication app(argc, argv);
  QApplication::setApplicationName(fw::ApplicationTitle);
  // 3, 4
  fw::TAppForm form;
  form.show();
  return QApplication::exec();
}
