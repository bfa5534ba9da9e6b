#include "gui/app_form.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include "app/actions.h"
#include "app/app_globals.h"
#include "app/date_time_format.h"
#include "app/settings.h"
#include "app/snapshot_cache.h"
#include "app/watch_session.h"
#include "gui/about_box.h"
#include "gui/activity_strip.h"
#include "gui/change_list_model.h"
#include "gui/desktop_notifier.h"
#include "gui/feedback_form.h"
#include "gui/image_list.h"
#include "gui/message_box.h"
#include "gui/new_ver.h"
#include "gui/pictures.h"
#include "gui/shown_changes.h"
#include "i18n/language.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/shell.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/util_window.h"
#include "services/app_identity.h"
#include "services/service_host.h"
#include "services/update_check.h"

namespace fw {

QString LastPickedFolder;

namespace {

const QString kStart = QStringLiteral("Start");
const QString kStop = QStringLiteral("Stop");

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}
QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

QString PickFolderWithDialog(QWidget* parent, const QString& title, const QString& start) {
  QFileDialog dialog(parent, title, start);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
  if (!start.isEmpty()) dialog.selectFile(start);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

// The design's filter, pairs of description and pattern separated by "|", as Qt's name
// filters ("CSV File (*.csv)").
QStringList NameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList names;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    names << (parts[i].contains(QLatin1Char('(')) ? parts[i]
                                                  : parts[i] + " (" + parts[i + 1] + ")");
  }
  return names;
}

QString SaveFileWithDialog(QWidget* parent, TAppForm::TSaveDialog& state) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const QStringList filters = NameFilters(state.Filter);
  dialog.setNameFilters(filters);
  if (state.FilterIndex >= 0 && state.FilterIndex < filters.size()) {
    dialog.selectNameFilter(filters[state.FilterIndex]);
  }
  dialog.setDefaultSuffix(state.DefaultExt);
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (!state.Title.isEmpty()) dialog.setWindowTitle(state.Title);
  if (!state.FileName.isEmpty()) dialog.selectFile(state.FileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  state.FileName = QDir::toNativeSeparators(dialog.selectedFiles().first());
  state.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
  return state.FileName;
}

QString OpenFileWithDialog(QWidget* parent) {
  // "Any File": every file, also one without an extension (programs on Linux).
  const QString file =
      QFileDialog::getOpenFileName(parent, QString(), QString(), QStringLiteral("Any File (*)"));
  return QDir::toNativeSeparators(file);
}

// A control of the window design, carrying its design name as its object name.
template <class Widget, class... Args>
Widget* Make(const char* name, Args&&... args) {
  auto* w = new Widget(std::forward<Args>(args)...);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A panel of the window design: a plain widget, without bevel.
QWidget* Panel(const char* name, QWidget* parent) {
  return Make<QWidget>(name, parent);
}

template <class Layout>
Layout* TightLayout(QWidget* on) {
  auto* layout = new Layout(on);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}

}  // namespace

TAppForm::TDialogs& TAppForm::Dialogs() {
  static TDialogs dialogs{&PickFolderWithDialog, &SaveFileWithDialog, &OpenFileWithDialog};
  return dialogs;
}

TAppForm::TMakerServices TAppForm::DefaultMakerServices() {
  return {[] {
            return MakerServiceHost(
                SettingsFile.ReadString(kSettingsSection, kServiceHostKey, std::u16string()));
          },
          [] { return UpdateStoreLocation(AppCompany, AppProduct); }};
}

TAppForm::TMakerServices& TAppForm::MakerServices() {
  static TMakerServices services = DefaultMakerServices();
  return services;
}

TAppForm::TSystem& TAppForm::System() {
  static TSystem system{&ProgramFilePath,
                        &UserConfigFolder,
                        &DefaultSessionStartLocation,
                        [] { return QCoreApplication::arguments().mid(1); },
                        &QSystemTrayIcon::isSystemTrayAvailable,
                        &QCoreApplication::quit,
                        &SnapshotCacheFolder};
  return system;
}

TAppForm::TAppForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("AppForm"));
  FormCreate();
}

TAppForm::~TAppForm() {
  FormDestroy();
}

void TAppForm::FormCreate() {
  // The program file's version strings name the window.
  InitAppIdentity(ProgramFilePath());
  setWindowTitle(Q(AppDisplayName));
  setAcceptDrops(true);
  BuildControls();
  BuildMenus();
  BuildTrayIcon();
  BuildPopupMenus();
  OpenSettings();
  Listview2Yukle();
  ApplySettings();
  SizeChangeColumns();  // for the stored format of the times
  InitFieldSeparator();
  LoadLanguage();
  // Each change goes to the change handler, which lists, logs and acts on it; what it raises
  // is shown.
  session_ = std::make_unique<TWatchSession>(
      static_cast<TChangeView&>(*this),
      [this](const std::function<void()>& handle) { Guarded(handle); });
  FDirectoryWatch = &session_->Watch();
  TWatchSet& watches = session_->Watches();
  watches.OnError = [this](std::size_t root, std::int32_t code, const std::u16string& text) {
    if (SaidByAnotherFolder(root, code, text)) return;
    DirectoryWatchError(&session_->Watches().Root(root), code, text);
  };
  // The sum over every folder watched: one count, ended once every folder has ended.
  watches.OnProgress = [this](const TWatchSetProgress& progress) {
    DirectoryWatchProgress(FDirectoryWatch, progress.Total);
  };
  // The update check starts a second after start-up, in the background.
  startupFormatSettings_ = UserFormatSettings();
  TimerChecker = new QTimer(this);
  TimerChecker->setObjectName(QStringLiteral("TimerChecker"));
  TimerChecker->setInterval(1000);
  connect(TimerChecker, &QTimer::timeout, this,
          [this] { Guarded([this] { TimerCheckerTimer(); }); });
  TimerChecker->start();
  // "/auto" and Auto Start are honoured once the loop runs.
  TimerStart = new QTimer(this);
  TimerStart->setObjectName(QStringLiteral("TimerStart"));
  TimerStart->setInterval(100);
  connect(TimerStart, &QTimer::timeout, this, [this] { Guarded([this] { TimerStartTimer(); }); });
  TimerStart->start();
  // On Linux the watch's messages wait in this thread's queue until the loop dispatches them;
  // Qt's loop does so when the queue's descriptor becomes readable. A share of at most 20 ms per
  // turn keeps painting and input going during a burst.
  if (const int fd = UtilMessageWaitHandle(); fd >= 0) {
    messages_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(messages_, &QSocketNotifier::activated, this, [] { DispatchUtilMessages(20); });
  }
}

void TAppForm::FormDestroy() {
  delete NewVer.data();
  if (session_ && FDirectoryWatch->Running()) {
    session_->Stop(SnapshotFolderIfKept());  // nobody is left to read a failure
  }
  FDirectoryWatch = nullptr;
  session_.reset();
}

void TAppForm::BuildControls() {
  auto* central = Panel("Central", this);
  auto* column = TightLayout<QVBoxLayout>(central);
  column->setSpacing(0);
  column->addWidget(BuildPanelTop(central));
  QWidget* list = BuildChangeList(central);
  column->addWidget(BuildFilterPanel(central));
  column->addWidget(list, 1);
  column->addWidget(BuildActionsPanel(central));
  setCentralWidget(central);
  BuildStatusBar();
  ConnectControls();
  resize(734, 491 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

QWidget* TAppForm::BuildPanelTop(QWidget* parent) {
  auto* panelTop = Panel("PanelTop", parent);
  panelTop->setFixedHeight(138);
  auto* topColumn = new QVBoxLayout(panelTop);
  topColumn->setContentsMargins(4, 4, 4, 4);
  topColumn->setSpacing(4);
  topColumn->addWidget(BuildFolderRow(panelTop));
  topColumn->addWidget(BuildOptionsPanel(panelTop));
  return panelTop;
}

// Panel1: "Directory:", the folder box, the folder picker and Start.
QWidget* TAppForm::BuildFolderRow(QWidget* parent) {
  auto* panel1 = Panel("Panel1", parent);
  panel1->setFixedHeight(33);
  Label1 = Make<QLabel>("Label1", QStringLiteral("Directory:"), panel1);
  Label1->setFixedWidth(80);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Edit1 = Make<QLineEdit>("Edit1", panel1);
  QFont bigger = Edit1->font();
  bigger.setPointSizeF(bigger.pointSizeF() + 1.0);
  Edit1->setFont(bigger);
  Button7 = Make<QPushButton>("Button7", panel1);
  QIcon picker = ImageListIcon(48);
  for (const QSize& size : {QSize(16, 16), QSize(32, 32)}) {
    picker.addPixmap(ImageListIcon(53).pixmap(size), QIcon::Disabled);
  }
  Button7->setIcon(picker);
  Button7->setFixedSize(29, 27);
  Button7->setAccessibleName(QStringLiteral("Select folder"));
  Button7->setToolTip(QStringLiteral("Select folder"));
  Label1->setBuddy(Edit1);
  Button1 = Make<QPushButton>("Button1", kStart, panel1);
  Button1->setFixedSize(100, 27);
  QFont bold = Button1->font();
  bold.setBold(true);
  Button1->setFont(bold);
  auto* row = TightLayout<QHBoxLayout>(panel1);
  row->addWidget(Label1);
  row->addWidget(Edit1, 1);
  row->addWidget(Button7);
  row->addWidget(Button1);
  return panel1;
}

// Panel2: the subfolder switch, the auto-save log and the two pattern boxes.
QWidget* TAppForm::BuildOptionsPanel(QWidget* parent) {
  auto* panel2 = Panel("Panel2", parent);
  CheckBox1 = Make<QCheckBox>("CheckBox1", QStringLiteral("Include Subdirectories"), panel2);
  CheckBox1->setChecked(true);
  CheckBoxAutoSave =
      Make<QCheckBox>("CheckBoxAutoSave", QStringLiteral("Auto-Save to File"), panel2);
  EditAutoSave = Make<QLineEdit>("EditAutoSave", panel2);
  EditAutoSave->setAccessibleName(QStringLiteral("Auto-save file"));
  EditAutoSave->hide();
  ButtonBrowse = Make<QPushButton>("ButtonBrowse", QStringLiteral("Browse..."), panel2);
  ButtonBrowse->setAccessibleDescription(QStringLiteral("Choose the auto-save file"));
  ButtonBrowse->hide();
  auto* label4 = Make<QLabel>("Label4", QStringLiteral("Include Patterns:"), panel2);
  Edit3 = Make<QLineEdit>("Edit3", QStringLiteral("*"), panel2);
  auto* label5 = Make<QLabel>("Label5", QStringLiteral("Exclude Patterns:"), panel2);
  Edit4 = Make<QLineEdit>("Edit4", QStringLiteral("*.zip;*.rar"), panel2);
  label4->setBuddy(Edit3);
  label5->setBuddy(Edit4);
  auto* grid = TightLayout<QGridLayout>(panel2);
  grid->addWidget(CheckBox1, 0, 0, 1, 3);
  grid->addWidget(CheckBoxAutoSave, 1, 0);
  grid->addWidget(EditAutoSave, 1, 1);
  grid->addWidget(ButtonBrowse, 1, 2);
  grid->addWidget(label4, 2, 0);
  grid->addWidget(Edit3, 2, 1, 1, 2);
  grid->addWidget(label5, 3, 0);
  grid->addWidget(Edit4, 3, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  return panel2;
}

QWidget* TAppForm::BuildChangeList(QWidget* parent) {
  model_ = new TChangeListModel(this);
  shown_ = new TShownChanges(model_, this);
  ListView1 = Make<QTableView>("ListView1", parent);
  ListView1->setModel(shown_);
  ListView1->setAccessibleName(QStringLiteral("Changes"));
  ListView1->setShowGrid(true);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setIconSize(QSize(16, 16));
  ListView1->setWordWrap(false);
  ListView1->verticalHeader()->hide();
  ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 6);
  ListView1->horizontalHeader()->setStretchLastSection(true);
  // Datetime and Event are as wide as their texts in the list's font (SizeChangeColumns), again
  // whenever the font changes.
  ListView1->installEventFilter(this);
  return ListView1;
}

// PanelActions: a new action's event and file on the left, the action list on the right.
QWidget* TAppForm::BuildActionsPanel(QWidget* parent) {
  PanelActions = Panel("PanelActions", parent);
  PanelActions->setFixedHeight(87);
  auto* panel4 = Panel("Panel4", PanelActions);
  panel4->setFixedWidth(385);
  auto* label2 = Make<QLabel>("Label2", QStringLiteral("Event:"), panel4);
  ComboBox1 = Make<QComboBox>("ComboBox1", panel4);
  ComboBox1->addItems({QStringLiteral("Added"), QStringLiteral("Modified"),
                       QStringLiteral("Removed"), QStringLiteral("RenamedOld"),
                       QStringLiteral("RenamedNew")});
  auto* label3 = Make<QLabel>("Label3", QStringLiteral("File:"), panel4);
  Edit2 = Make<QLineEdit>("Edit2", QStringLiteral("[None]"), panel4);
  Button2 = Make<QPushButton>("Button2", QStringLiteral("Browse..."), panel4);
  ButtonCreateAction =
      Make<QPushButton>("ButtonCreateAction", QStringLiteral("Create Action"), panel4);
  label2->setBuddy(ComboBox1);
  // Qt on Linux names a combo box by its item and links the label; elsewhere it takes this.
  ComboBox1->setAccessibleName(QStringLiteral("Event"));
  label3->setBuddy(Edit2);
  Button2->setAccessibleDescription(QStringLiteral("Choose the action's file"));
  auto* grid = TightLayout<QGridLayout>(panel4);
  grid->addWidget(label2, 0, 0);
  grid->addWidget(ComboBox1, 0, 1, 1, 2);
  grid->addWidget(label3, 1, 0);
  grid->addWidget(Edit2, 1, 1);
  grid->addWidget(Button2, 1, 2);
  grid->addWidget(ButtonCreateAction, 2, 1, 1, 2, Qt::AlignRight);
  grid->setColumnStretch(1, 1);

  ListView2 = Make<QTreeWidget>("ListView2", PanelActions);
  ListView2->setAccessibleName(QStringLiteral("Actions"));
  ListView2->setColumnCount(2);
  ListView2->setHeaderLabels({QStringLiteral("Event"), QStringLiteral("File")});
  ListView2->setRootIsDecorated(false);
  ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView2->setColumnWidth(0, 90);
  GiveActionListAGrid();
  ListView2->hide();
  auto* row = new QHBoxLayout(PanelActions);
  row->setContentsMargins(4, 4, 4, 4);
  row->addWidget(panel4, 0, Qt::AlignLeft);
  row->addWidget(ListView2, 1);
  return PanelActions;
}

void TAppForm::BuildStatusBar() {
  auto* status = Make<QStatusBar>("StatusBar1", this);
  statusPanel_ = Make<QLabel>("StatusBar1Panel0", status);
  statusPanel_->setMinimumWidth(50);
  // Both fields may name paths and say what a snapshot file held: never read as markup.
  statusPanel_->setTextFormat(Qt::PlainText);
  status->addWidget(statusPanel_, 1);
  // How far watching the tree has got: a large tree takes a noticeable moment.
  watchProgress_ = Make<QLabel>("StatusBarWatch", status);
  watchProgress_->setAccessibleName(QStringLiteral("Watch progress"));
  watchProgress_->setTextFormat(Qt::PlainText);
  status->addPermanentWidget(watchProgress_);
  rowCount_ = Make<QLabel>("StatusBarRows", status);
  rowCount_->setAccessibleName(QStringLiteral("Rows"));
  rowCount_->setTextFormat(Qt::PlainText);
  status->addPermanentWidget(rowCount_);
  activity_ = new TActivityStrip(status);
  status->addPermanentWidget(activity_);
  setStatusBar(status);
}

void TAppForm::ConnectControls() {
  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  // Enter in the folder box and F5 anywhere in the window press the button.
  connect(Edit1, &QLineEdit::returnPressed, Button1, &QPushButton::click);
  auto* startStop = new QAction(this);
  startStop->setObjectName(QStringLiteral("StartStop1"));
  startStop->setShortcut(QKeySequence(Qt::Key_F5));
  connect(startStop, &QAction::triggered, Button1, &QPushButton::click);
  addAction(startStop);
  Button1->setToolTip(QStringLiteral("Start or stop watching (%1)")
                          .arg(startStop->shortcut().toString(QKeySequence::NativeText)));
  connect(Button7, &QPushButton::clicked, this, [this] { Guarded([this] { Button7Click(); }); });
  connect(ButtonBrowse, &QPushButton::clicked, this,
          [this] { Guarded([this] { ButtonBrowseClick(); }); });
  // Every change of these is handled, however it is made: a click, the keyboard, an assistive
  // technology's toggle action, or the program itself.
  connect(CheckBoxAutoSave, &QCheckBox::toggled, this,
          [this] { Guarded([this] { CheckBoxAutoSaveClick(); }); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox1Click(); }); });
  connect(Edit1, &QLineEdit::textChanged, this, [this] { Guarded([this] { Edit1Change(); }); });
  for (QLineEdit* edit : {EditAutoSave, Edit3, Edit4}) {
    connect(edit, &QLineEdit::textChanged, this,
            [this] { Guarded([this] { EditAutoSaveChange(); }); });
  }
  connect(Button2, &QPushButton::clicked, this, [this] { Guarded([this] { Button2Click(); }); });
  connect(ButtonCreateAction, &QPushButton::clicked, this,
          [this] { Guarded([this] { ButtonCreateActionClick(); }); });
}

QMenu* TAppForm::AddMenu(const char* name, const QString& caption) {
  QMenu* menu = menuBar()->addMenu(caption);
  menu->setObjectName(QString::fromLatin1(name));
  return menu;
}

QAction* TAppForm::AddItem(QMenu* menu, const char* name, const QString& caption, int image,
                           void (TAppForm::*handler)()) {
  QAction* item =
      image >= 0 ? menu->addAction(ImageListIcon(image), caption) : menu->addAction(caption);
  item->setObjectName(QString::fromLatin1(name));
  if (handler != nullptr) {
    connect(item, &QAction::triggered, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  }
  return item;
}

QAction* TAppForm::AddCheckItem(QMenu* menu, const char* name, const QString& caption,
                                void (TAppForm::*handler)()) {
  QAction* item = AddItem(menu, name, caption, -1, nullptr);
  item->setCheckable(true);
  connect(item, &QAction::triggered, this, [this, item, handler] {
    // The handler sets the mark itself; undo the toggle Qt has already made.
    item->setChecked(!item->isChecked());
    Guarded([this, handler] { (this->*handler)(); });
  });
  return item;
}

void TAppForm::AddSeparator(QMenu* menu, const char* name) {
  menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

void TAppForm::BuildMenus() {
  menuBar()->setObjectName(QStringLiteral("MainMenu1"));
  BuildFileMenu();
  QMenu* view = AddMenu("View1", QStringLiteral("&View"));
  // Shown at every start; not stored.
  Actions1 = AddCheckItem(view, "Actions1", QStringLiteral("&Actions"), &TAppForm::Actions1Click);
  Actions1->setChecked(true);
  BuildListViewItems(view);
  AddSeparator(view, "N8");
  MoreFolders1 = AddItem(view, "MoreFolders1", QStringLiteral("&More Folders..."), -1,
                         &TAppForm::MoreFolders1Click);
  BuildSettingsMenu();

  QMenu* help = AddMenu("Help1", QStringLiteral("&Help"));
  QAction* online =
      AddItem(help, "Help2", QStringLiteral("Online &Help"), 1, &TAppForm::Help2Click);
  online->setShortcut(QKeySequence(Qt::Key_F1));
  online->setShortcutContext(Qt::ApplicationShortcut);
  AddSeparator(help, "N3");
  // Checked and disabled until the update check of this run is done.
  UpdateNotifications1 =
      AddCheckItem(help, "UpdateNotifications1", QStringLiteral("&Update Notifications"),
                   &TAppForm::UpdateNotifications1Click);
  UpdateNotifications1->setChecked(true);
  UpdateNotifications1->setEnabled(false);
  AddSeparator(help, "UpdateNotificationsBar");
  QAction* language = AddItem(help, "Language1", QStringLiteral("&Language..."), 4, nullptr);
  language->setVisible(false);  // hidden for the life of the window
  AddItem(help, "SendFeedback1", QStringLiteral("Send &Feedback..."), 3,
          &TAppForm::SendFeedback1Click);
  AddItem(help, "About1", QStringLiteral("&About..."), 5, &TAppForm::About1Click);
}

void TAppForm::TimerCheckerTimer() {
  TCheckState& state = CheckState();
  if (!state.CheckStarted) {
    state.CheckStarted = true;
    const TFormatSettings settings = startupFormatSettings_;
    TCheckContext context = DefaultCheckContext(
        MakerServices().Host(), MakerServices().StoreLocation(),
        [settings] { return FormatDateTime(u"ddddd", LocalTimeNow(), settings); });
    context.AppDisplayName = AppDisplayName;
    context.AppVersion = AppVersion;
    // The worker waits while the box is open; Qt's windows live on the GUI thread.
    context.ShowAnnouncement = [](const std::u16string& caption, const std::u16string& text) {
      QMetaObject::invokeMethod(
          qApp,
          [&caption, &text] {
            ShowMessageBox(QApplication::activeWindow(), Q(caption), Q(text), TBoxIcon::Warning);
          },
          Qt::BlockingQueuedConnection);
    };
    StartChecker(state, std::move(context));
    return;
  }
  if (!state.CheckDone.load(std::memory_order_acquire)) return;  // still running
  TimerChecker->stop();
  ReleaseChecker();
  UpdateNotifications1->setEnabled(true);
  if (state.ShowUpdateValue == 0) UpdateNotifications1->setChecked(false);
  if (state.NewVersionFound && !NewVer) NewVer = new TNewVer(this);
}

void TAppForm::UpdateNotifications1Click() {
  TCheckState& state = CheckState();
  const bool on = !UpdateNotifications1->isChecked();
  UpdateNotifications1->setChecked(on);
  // Nothing is written when the store could not be opened.
  if (state.UpdateStore)
    state.UpdateStore->WriteString(u"Settings", u"ShowUpdate", on ? u"1" : u"0");
}

void TAppForm::SendFeedback1Click() {
  TFeedbackForm form(MakerServices().Host(), this);
  form.exec();
}

void TAppForm::About1Click() {
  TAboutBox box(this);
  box.exec();
}

void TAppForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Centred on the screen when first shown. The status bar of a main window is always its
  // bottom-most part, so nothing needs placing after a restore.
  if (!shownOnce_) {
    shownOnce_ = true;
    if (const QScreen* screen = this->screen()) {
      move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    }
  }
}

void TAppForm::SayLater(const QString& text) {
  QTimer::singleShot(
      0, this, [this, text] { ShowMessageBox(this, ApplicationTitle, text, TBoxIcon::Warning); });
}

void TAppForm::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const Exception& e) {
    ShowStandardError(this, Q(e.Message()));
  } catch (const std::exception& e) {
    ShowStandardError(this, QString::fromUtf8(e.what()));
  }
}

bool TAppForm::Monitoring() const {
  return Button1->text() != kStart;
}

QString TAppForm::WatchProgressText() const {
  return watchProgress_->text();
}

// Linux counts the folders as it adds them (a report every quarter of a second while a large
// tree is set up); Windows watches the tree as a whole and reports complete at once.
void TAppForm::DirectoryWatchProgress(TObject*, const TWatchProgress& Progress) {
  if (!Monitoring()) return;
  if (Progress.Ended) {
    // The error box says what happened to the folder; the window goes on as it was.
    watchProgress_->setText(QStringLiteral("Watch ended"));
    return;
  }
  const QString count = QLocale().toString(static_cast<qlonglong>(Progress.FoldersWatched));
  const bool one = Progress.FoldersWatched == 1;
  if (!Progress.Complete) {
    watchProgress_->setText(QStringLiteral("Watching folders... %1 so far").arg(count));
  } else if (Progress.FoldersWatched < 0) {
    watchProgress_->setText(QStringLiteral("Watch complete"));
  } else {
    watchProgress_->setText(
        QStringLiteral("Watch complete: %1 %2")
            .arg(count, one ? QStringLiteral("folder") : QStringLiteral("folders")));
  }
}

QString TAppForm::StatusText() const {
  return statusPanel_->text();
}

void TAppForm::SetLocked(bool locked) {
  // In the order of the design.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Label1, Button7, CheckBox1,
                                                    CheckBoxAutoSave, EditAutoSave, ButtonBrowse}) {
    w->setEnabled(!locked);
  }
  MoreFolders1->setEnabled(!locked);
}

void TAppForm::Button1Click() {
  if (Button1->text() != kStart) {
    const std::u16string problem = session_->Stop(SnapshotFolderIfKept());
    watchProgress_->clear();
    Button1->setText(kStart);
    SetLocked(false);
    statusPanel_->setText(QStringLiteral("Monitoring stopped") +
                          (problem.empty() ? QString() : QStringLiteral(". ") + Q(problem)));
    return;
  }
  // A log that is switched on without a file is switched off: the watch starts without one.
  if (CheckBoxAutoSave->isChecked() && EditAutoSave->text().isEmpty()) {
    CheckBoxAutoSave->setChecked(false);  // runs CheckBoxAutoSaveClick
  }
  std::u16string snapshotProblem;
  FDirectoryWatch->SetSource(ChosenSource());  // every folder's, as the other options
  saidErrors_.clear();
  if (session_->Start(SnapshotFolderIfKept(), snapshotProblem) ==
      TStartOutcome::LogFolderNotWritable) {
    ShowMessageBox(this, Q(TranslateText(u"ERROR")),
                   QStringLiteral("Cannot write to file: ") + EditAutoSave->text(),
                   TBoxIcon::Error);
    return;
  }
  // Emptied only now, so that a start that fails keeps the rows of the last watch. No change of
  // the new watch can be listed before: they arrive through this thread's loop.
  model_->Clear();
  activity_->Reset();
  watchProgress_->setText(QStringLiteral("Watching folders..."));
  Button1->setText(kStop);
  SetLocked(true);
  ShowFolderColumn(session_->Watches().RootCount() > 1);
  // Folders that overlap are watched once; said once, here.
  QString status = QStringLiteral("Monitoring started");
  for (const std::u16string& overlap : session_->Watches().Overlaps())
    status += QStringLiteral(". ") + Q(overlap);
  if (!snapshotProblem.empty()) status += QStringLiteral(". ") + Q(snapshotProblem);
  statusPanel_->setText(status);
  if (model_->WhoShown()) SayWhoUnknown();
}

void TAppForm::SayWhoUnknown() {
  if (ChosenSource() == TSourceKind::Fanotify) return;
  // The words of foldwatch-cli's --who.
  const QString why = QStringLiteral(
      "Who: only the fanotify source (Settings > Watch Source) knows which process made a "
      "change; the column stays empty");
  const QString status = statusPanel_->text();
  if (!status.contains(why)) {
    statusPanel_->setText(status.isEmpty() ? why : status + QStringLiteral(". ") + why);
  }
}

bool TAppForm::SaidByAnotherFolder(std::size_t root, std::int32_t code,
                                   const std::u16string& text) {
  for (const TSaidError& said : saidErrors_) {
    if (said.Code == code && said.Text == text) return said.Root != root;
  }
  // A handful is all a start sees of errors that folders share; the rest are said each time.
  if (saidErrors_.size() < 16) saidErrors_.push_back({root, code, text});
  return false;
}

std::u16string TAppForm::SnapshotFolderIfKept() {
  return ListChangesMadeWhileStopped1->isChecked() ? System().SnapshotFolder() : std::u16string();
}

void TAppForm::AddMyFolder(const QString& myfolder) {
  Edit1->setText(Q(IncludeTrailingPathDelimiter(U16(myfolder))));
}

void TAppForm::DropPaths(const QStringList& paths) {
  for (const QString& dropped : paths) {
    std::u16string path = U16(dropped);
    if (const std::size_t limit = DroppedPathLimit(); limit > 0 && path.size() > limit) {
      path.resize(limit);
    }
    if (Monitoring()) continue;  // drops are ignored while monitoring
    // A folder is taken as it is; a file gives its folder. The last item wins.
    AddMyFolder(Q(DirectoryExists(path) ? path : ExtractFileDir(path)));
  }
}

void TAppForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TAppForm::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << QDir::toNativeSeparators(url.toLocalFile());
  }
  event->acceptProposedAction();
  Guarded([&] { DropPaths(paths); });
}

void TAppForm::Button7Click() {
  const QString chosen =
      Dialogs().PickFolder(this, QStringLiteral("Select folder:"), LastPickedFolder);
  if (chosen.isEmpty()) return;
  LastPickedFolder = chosen;
  AddMyFolder(chosen);
}

void TAppForm::CheckBoxAutoSaveClick() {
  if (!CheckBoxAutoSave->isChecked()) {
    EditAutoSave->hide();
    ButtonBrowse->hide();
    // The box keeps its text; turned on again, it shows the old name without storing it.
    StoreSetting(kAutoSaveFileKey, u"");
    return;
  }
  if (EditAutoSave->text().isEmpty()) {
    const QString chosen = Dialogs().SaveFile(this, SaveDialog1);
    if (chosen.isEmpty()) {
      CheckBoxAutoSave->setChecked(false);  // runs this handler again, for the box turned off
      return;
    }
    EditAutoSave->setText(chosen);
  }
  EditAutoSave->show();
  ButtonBrowse->show();
}

void TAppForm::ButtonBrowseClick() {
  const QString chosen = Dialogs().SaveFile(this, SaveDialog1);
  if (!chosen.isEmpty()) EditAutoSave->setText(chosen);
}

void TAppForm::Exit1Click() {
  QCoreApplication::quit();
}

QString TAppForm::HelpPageAddress() {
  std::u16string product = LowerAscii(AppProduct);
  for (auto& c : product) {
    if (c == u' ') c = u'-';
  }
  return Q(std::u16string(kMakerWebAddress) + u"help/" + product + u"/");
}

void TAppForm::Help2Click() {
  try {
    ShellOpenWebPage(U16(HelpPageAddress()));
  } catch (...) {
    // Opening the help page is a convenience; a failure is not reported.
  }
}

void TAppForm::DirectoryWatchError(TObject*, std::int32_t ErrorCode,
                                   const std::u16string& ErrorMessage) {
  ShowMessageBox(
      this, ApplicationTitle,
      QStringLiteral("Error with code %1 and description: %2").arg(ErrorCode).arg(Q(ErrorMessage)),
      TBoxIcon::None, QMessageBox::Ok, true);
}

std::u16string TAppForm::FolderText() {
  return U16(Edit1->text());
}
bool TAppForm::Subdirectories() {
  return CheckBox1->isChecked();
}
std::u16string TAppForm::IncludePatterns() {
  return U16(Edit3->text());
}
void TAppForm::SetIncludePatterns(const std::u16string& patterns) {
  Edit3->setText(Q(patterns));
}
std::u16string TAppForm::ExcludePatterns() {
  return U16(Edit4->text());
}
bool TAppForm::AutoSaveOn() {
  return CheckBoxAutoSave->isChecked();
}
std::u16string TAppForm::AutoSaveFile() {
  return U16(EditAutoSave->text());
}
std::vector<TWatchRoot> TAppForm::MoreFolders() {
  return moreFolders_;
}
void TAppForm::AddRow(const TChangeRow& row) {
  model_->Append(row);
  activity_->AddChange();
  NoteForNotices(row);
}

void TAppForm::ExecuteActions(const std::u16string& event, const std::u16string& fullPath) {
  fw::ExecuteActions(FActions, event, fullPath);
}

}  // namespace fw
