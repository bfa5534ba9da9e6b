// foldwatch: the program with its window.
#include <QApplication>
#include <QIcon>
#include <QSocketNotifier>
#include <QStringList>

#include "gui/app_form.h"
#include "gui/message_box.h"
#include "gui/pictures.h"
#include "gui/ui_font.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/app_identity.h"

namespace {

constexpr char kUsage[] =
    "Usage: foldwatch [/auto] [FOLDER]\n"
    "Watches a folder, and optionally every folder below it, and lists each change in a window.\n"
    "\n"
    "  FOLDER     the folder to watch, put into the Directory box (a file stands for its\n"
    "             folder)\n"
    "  /auto      start minimised, as the start with the session does\n"
    "  --help     show this text and end\n"
    "  --version  show the version and end\n"
    "\n"
    "Without a window: foldwatch-cli (foldwatch-cli --help).\n";

// "--help" and "--version" are answered on standard output without a window, as command-line
// programs answer them: the exit status, or -1 to go on with the window. A folder of that name
// is given as "./--help".
int AnswerInformationOption(int argc, char** argv) {
  for (const std::u16string& a : fw::CommandLineArguments(argc, argv)) {
    std::string text;
    if (a == u"--help" || a == u"-h") {
      text = kUsage;
    } else if (a == u"--version") {
      fw::InitAppIdentity(fw::ProgramFilePath());
      std::u16string line = fw::AppProduct;
      line.append(u" ").append(fw::AppVersion);
      text = fw::Utf16ToUtf8(line) + "\n";
    } else {
      continue;
    }
    fw::InitConsole();
    return fw::WriteStdout(text) ? 0 : 1;
  }
  return -1;
}

// The folders given on the command line (the menu entry passes the folder dropped on its
// launcher or opened with the program); "/auto" is the start-up switch, not a folder.
QStringList FolderArguments(QStringList arguments) {
  if (!arguments.isEmpty()) arguments.removeFirst();
  arguments.removeIf([](const QString& a) {
    return a.isEmpty() || a.compare(QLatin1String("/auto"), Qt::CaseInsensitive) == 0;
  });
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int status = AnswerInformationOption(argc, argv); status >= 0) return status;
  // The named mutex is held for the process's life and tells installers that the program
  // runs; a second copy runs all the same.
  fw::CreateProgramMutex(u"HALVERN_Foldwatch");
  QApplication app(argc, argv);
  fw::UseReadableUiFont();
  // The title of message boxes that have none of their own.
  QApplication::setApplicationName(fw::ApplicationTitle);
  // The desktop finds the menu entry, and so the icon, of the window by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("example.halvern.Foldwatch"));
  QApplication::setWindowIcon(fw::ProgramIcon());
  fw::TAppForm form;
  // A folder (or a file, for its folder) given on the command line goes into the folder box,
  // as if it had been dropped on the window.
  form.DropPaths(FolderArguments(QApplication::arguments()));
  // Asked to end (the session ends, SIGTERM): the window closes as File > Exit closes it.
  if (const int quit = fw::QuitRequestHandle(); quit >= 0) {
    auto* notifier = new QSocketNotifier(quit, QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
  }
  form.show();
  return QApplication::exec();
}
