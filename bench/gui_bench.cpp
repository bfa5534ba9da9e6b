// The window under a burst: 100,000 real changes into the running window (offscreen), then a
// list of a million rows.
//
//   fw_gui_bench [--files 100000] [--dirs 1000] [--rows 1000000]
//
// Reports the time until every change is listed, the memory each row costs, and the longest
// stall of the event loop (the largest gap between ticks of a 5 ms timer, less 5 ms).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/app_form.h"
#include "gui/change_list_model.h"
#include "gui/shown_changes.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

// Returns the VmRSS value from /proc/self/status in kB, or 0 when the line is absent.
long RssKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The first occurrence wins. A non-number gives 0, and a flag at the very end, with no value after
// it, falls back.
long Arg(int argc, char** argv, const char* name, long fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0) return std::atol(argv[i + 1]);
  }
  return fallback;
}

// The largest gap between ticks of a 5 ms timer while it runs.
struct StallMeter {
  QTimer timer;
  QElapsedTimer clock;
  // last is the elapsed time of the previous tick, and worst is the largest gap since Start.
  qint64 last = 0, worst = 0;
  StallMeter() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      // Ticks fire only when events are processed, so a long stretch without processing shows as
      // one long gap.
      const qint64 now = clock.elapsed();
      if (now - last > worst) worst = now - last;
      last = now;
    });
  }
  void Start() {
    clock.start();
    // Zeroed together with the clock restart, so the first gap is measured from Start.
    last = 0;
    worst = 0;
    timer.start();
  }
  // Subtracts the 5 ms interval: a worst gap of 37 ms reports 32, and any gap up to 5 ms reports
  // 0.
  qint64 WorstStallMs() const { return worst > 5 ? worst - 5 : 0; }
};

void Pump(int ms) {
  QElapsedTimer t;
  t.start();
  // Each processEvents call returns after at most 5 ms, so the elapsed check runs often.
  while (t.elapsed() < ms)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void Settle(const fw::TShownChanges& shown) {
  // No time limit: returns only once the shown list stops reporting Busy.
  while (shown.Busy())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The filter line typed into key by key (a key every 100 ms), an expression, and header clicks
// that sort the whole list, each with the longest stall of the event loop.
void FilterAndSort(fw::TAppForm& form, StallMeter& stalls) {
  auto* edit = form.findChild<QLineEdit*>("EditFilter");
  auto* shown = form.ShownChanges();
  QHeaderView* header = form.findChild<QTableView*>("ListView1")->horizontalHeader();
  // Filter1 is checked before anything is typed into the filter line.
  form.findChild<QAction*>("Filter1")->setChecked(true);
  QElapsedTimer clock;
  stalls.Start();
  // Three keys with 100 ms between them. The fourth key below is the timed one.
  for (const char* typed : {"/f", "/f1", "/f12"}) {
    edit->setText(QString::fromLatin1(typed));
    Pump(100);
  }
  // The clock starts only at the last key, so the time reported is the time after it.
  clock.start();
  edit->setText(QStringLiteral("/f123"));
  Settle(*shown);
  std::printf(
      "filter typed key by key (/f, /f1, /f12, /f123): %d rows shown %.2f s after the "
      "last key; longest stall %lld ms\n",
      shown->rowCount(), static_cast<double>(clock.elapsed()) / 1000.0,
      static_cast<long long>(stalls.WorstStallMs()));
  stalls.Start();
  clock.restart();
  edit->setText(QStringLiteral("re:/d7\\d*/f\\d*5$"));
  Settle(*shown);
  std::printf("filter by an expression: %d rows shown in %.2f s; longest stall %lld ms\n",
              shown->rowCount(), static_cast<double>(clock.elapsed()) / 1000.0,
              static_cast<long long>(stalls.WorstStallMs()));
  // Clearing the filter before sorting lets every row take part.
  edit->clear();
  Settle(*shown);
  // Each entry gives a header column and how many clicks it gets. The entries run in order, so
  // each sort starts from the state the previous one left.
  const struct {
    const char* what;
    int column;
    int clicks;
  } sorts[] = {{"path, up", fw::TChangeListModel::FilenameColumn, 1},
               {"path, down", fw::TChangeListModel::FilenameColumn, 1},
               {"time, up", fw::TChangeListModel::DatetimeColumn, 1},
               {"event, up", fw::TChangeListModel::EventColumn, 1},
               {"arrival order again", fw::TChangeListModel::EventColumn, 2}};
  for (const auto& sort : sorts) {
    stalls.Start();
    clock.restart();
    for (int i = 0; i < sort.clicks; ++i)
      emit header->sectionClicked(sort.column);
    Settle(*shown);
    // The 20 ms pump lets the view repaint and is subtracted from the reported time.
    Pump(20);
    std::printf("sort of %d rows by %s: %.2f s; longest stall %lld ms\n", shown->rowCount(),
                sort.what, static_cast<double>(clock.elapsed() - 20) / 1000.0,
                static_cast<long long>(stalls.WorstStallMs()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--generate") == 0) {
    // Child mode: argv[2] is the root, argv[3] the file count and argv[4] the folder count, as
    // execl passes them below. Files go round-robin, d0000/f000000 then d0001/f000000.
    const long files = std::atol(argv[3]), dirs = std::atol(argv[4]);
    char path[4096];
    for (long i = 0; i < files / dirs; ++i) {
      for (long d = 0; d < dirs; ++d) {
        std::snprintf(path, sizeof path, "%s/d%04ld/f%06ld", argv[2], d, i);
        const int fd = ::open(path, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) ::close(fd);
      }
    }
    return 0;
  }
  // Set before QApplication is built, because the platform is chosen at construction. A value
  // already present is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const long files = Arg(argc, argv, "--files", 100000), dirs = Arg(argc, argv, "--dirs", 1000);
  const long million = Arg(argc, argv, "--rows", 1000000);
  const fs::path root = fs::temp_directory_path() / ("fw-gui-bench-" + std::to_string(getpid()));
  // The window's settings in a folder of the run's own, never the user's.
  const fs::path settings = root.string() + "-settings";
  fs::create_directories(settings);
  // Every system hook the form uses points into the run's settings folder, and the command line
  // comes back empty.
  fw::TAppForm::System().ProgramFile = [&] { return (settings / "fw_gui_bench").u16string(); };
  fw::TAppForm::System().UserConfigFolder = [&] { return settings.u16string(); };
  fw::TAppForm::System().SessionStartLocation = [&] { return settings.u16string(); };
  fw::TAppForm::System().Arguments = [] { return QStringList(); };
  char name[32];
  for (long d = 0; d < dirs; ++d) {
    std::snprintf(name, sizeof name, "d%04ld", d);
    fs::create_directories(root / name);
  }

  {
    fw::TAppForm form;
    form.show();
    auto* model = form.ChangeList();
    form.findChild<QLineEdit*>("Edit1")->setText(QString::fromStdString(root.string() + "/"));
    form.findChild<QPushButton*>("Button1")->click();
    Pump(1500);  // the whole tree is watched by then
    // Rows from start-up are cleared so that only the burst's rows are counted.
    model->Clear();
    const long rssBefore = RssKb();
    StallMeter stalls;
    stalls.Start();
    QElapsedTimer clock;
    clock.start();
    const pid_t child = ::fork();
    if (child == 0) {
      ::execl("/proc/self/exe", argv[0], "--generate", root.c_str(), std::to_string(files).c_str(),
              std::to_string(dirs).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const long want = (files / dirs) * dirs;
    // Waits for want rows or 120 s. Each pass runs events for at most 5 ms.
    while (model->rowCount() < want && clock.elapsed() < 120000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const qint64 listedMs = clock.elapsed();
    ::waitpid(child, nullptr, 0);
    // RSS is read after the child ends. The per-row figure divides the kB difference by rows, e.g.
    // 20000 kB over 100000 rows is about 205 bytes.
    const long rssAfter = RssKb();
    std::printf(
        "burst: %d of %ld changes listed in %.2f s; longest stall %lld ms; %.0f bytes per row\n",
        model->rowCount(), want, static_cast<double>(listedMs) / 1000.0,
        static_cast<long long>(stalls.WorstStallMs()),
        model->rowCount() > 0
            ? static_cast<double>(rssAfter - rssBefore) * 1024.0 / model->rowCount()
            : 0.0);
    form.findChild<QPushButton*>("Button1")->click();
  }
  fs::remove_all(root);

  {  // A million rows in the list: memory, and whether the window stays responsive.
    fw::TAppForm form;
    form.show();
    auto* model = form.ChangeList();
    auto* view = form.findChild<QTableView*>("ListView1");
    Pump(200);
    const long rssBefore = RssKb();
    StallMeter stalls;
    stalls.Start();
    QElapsedTimer clock;
    clock.start();
    // One row is reused for every append. Only its timestamp and path change.
    fw::TChangeRow row{u"2024-05-01 13:45:10", fw::waAdded, u""};
    for (long i = 0; i < million; ++i) {
      // Every 1000 rows the minute and second fields move within 10..59, and events run for at
      // most 1 ms so the stall meter keeps ticking.
      if (i % 1000 == 0) {
        row.Timestamp = u"2024-05-01 13:" + fw::IntToU16(10 + (i / 60000) % 50) + u":" +
                        fw::IntToU16(10 + (i / 1000) % 50);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      }
      // Paths take the form …/d(i mod 1000)/f(i), e.g. i = 123456 gives d456/f123456.
      row.FullPath =
          u"/home/user/projects/data/d" + fw::IntToU16(i % 1000) + u"/f" + fw::IntToU16(i);
      model->Append(row);
    }
    model->Flush();
    Pump(200);
    // The fill time includes Flush and the 200 ms pump after it.
    const qint64 fillMs = clock.elapsed();
    const long rssAfter = RssKb();
    // Scrolling through it: one step per 5 ms tick.
    stalls.Start();
    for (int step = 0; step < 200; ++step) {
      // Jumps to row step × 4999 mod million, e.g. step 3 gives row 14997, so each step lands far
      // from the last.
      view->scrollTo(model->index(static_cast<int>((step * 4999L) % million), 0));
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The printed path length is that of the last row appended.
    std::printf(
        "million rows: listed in %.2f s, %.0f bytes per row (paths of %zu characters); "
        "longest stall while scrolling %lld ms\n",
        static_cast<double>(fillMs) / 1000.0,
        static_cast<double>(rssAfter - rssBefore) * 1024.0 / model->rowCount(), row.FullPath.size(),
        static_cast<long long>(stalls.WorstStallMs()));
    // File > Export of the million rows, as CSV and as TXT.
    for (const char* kind : {"CSV", "TXT"}) {
      const fs::path file = settings / (std::string("export.") + kind);
      // The save dialog is replaced so it returns this iteration's export path directly, captured
      // by reference.
      fw::TAppForm::Dialogs().SaveFile = [&](QWidget*, fw::TAppForm::TSaveDialog&) {
        return QString::fromStdU16String(file.u16string());
      };
      stalls.Start();
      clock.restart();
      // The action name is Exportto + kind + 1, e.g. ExporttoCSV1. The time is read as soon as
      // trigger returns, before the 50 ms pump.
      form.findChild<QAction*>(QString("Exportto") + kind + "1")->trigger();
      const qint64 exportMs = clock.elapsed();
      Pump(50);
      std::printf("million-row export to %s: %.2f s, %.1f MB; longest stall %lld ms\n", kind,
                  static_cast<double>(exportMs) / 1000.0,
                  static_cast<double>(fs::file_size(file)) / 1e6,
                  static_cast<long long>(stalls.WorstStallMs()));
    }
    // Filtering and sorting run on the million rows still in the list.
    FilterAndSort(form, stalls);
  }
  fs::remove_all(settings);
  return 0;
}
