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
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/app_globals.h"
#include "app/auto_save.h"
#include "gui/change_list_model.h"
#include "gui/image_list.h"
#include "gui/message_box.h"
#include "i18n/language.h"
#include "platform/desktop.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "platform/util_window.h"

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

QString SaveFileWithDialog(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilters({QStringLiteral("CSV File (*.csv)"), QStringLiteral("Any File (*.*)")});
  dialog.setDefaultSuffix(QStringLiteral("csv"));
  dialog.setOption(QFileDialog::ReadOnly, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return QDir::toNativeSeparators(dialog.selectedFiles().first());
}

// A panel of the window design: a plain widget, without bevel.
QWidget* Panel(const char* name, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace

TAppForm::TDialogs& TAppForm::Dialogs() {
  static TDialogs dialogs{&PickFolderWithDialog, &SaveFileWithDialog};
  return dialogs;
}

TAppForm::TAppForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("AppForm"));
  FormCreate();
}

TAppForm::~TAppForm() {
  FormDestroy();
}

void TAppForm::FormCreate() {
  // 1 to 3: the program file's version strings name the window.
  InitAppIdentity(ProgramFilePath());
  setWindowTitle(Q(AppDisplayName));
  // 4, 5: dropped files and folders are accepted.
  setAcceptDrops(true);
  BuildControls();
  BuildMenus();
  // 6 to 8 (settings) are not stored yet: the folder box starts at the platform's default.
  Edit1->setText(Q(DefaultWatchFolder()));
  // 9, 10
  InitFieldSeparator();
  LoadLanguage();
  // 11
  FDirectoryWatch = new TDirectoryWatch;
  FDirectoryWatch->OnNotify = [this](TObject* sender, TWatchAction action,
                                     const std::u16string& name) {
    DirectoryWatchNotify(sender, action, name);
  };
  FDirectoryWatch->OnError = [this](TObject* sender, std::int32_t code,
                                    const std::u16string& text) {
    DirectoryWatchError(sender, code, text);
  };
  handler_ = std::make_unique<TChangeHandler>(static_cast<TChangeView&>(*this));
  // On Linux the watch's messages wait in this thread's queue until the loop dispatches them;
  // Qt's loop does so when the queue's descriptor becomes readable. A share of at most 20 ms per
  // turn keeps painting and input going during a burst.
  if (const int fd = UtilMessageWaitHandle(); fd >= 0) {
    messages_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(messages_, &QSocketNotifier::activated, this, [] { DispatchUtilMessages(20); });
  }
}

void TAppForm::FormDestroy() {
  TDirectoryWatch* watch = FDirectoryWatch;
  FDirectoryWatch = nullptr;
  delete watch;  // stops a running watch
}

void TAppForm::BuildControls() {
  auto* central = Panel("Central", this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* panelTop = Panel("PanelTop", central);
  panelTop->setFixedHeight(138);
  auto* topColumn = new QVBoxLayout(panelTop);
  topColumn->setContentsMargins(4, 4, 4, 4);
  topColumn->setSpacing(4);

  auto* panel1 = Panel("Panel1", panelTop);
  panel1->setFixedHeight(33);
  auto* row1 = new QHBoxLayout(panel1);
  row1->setContentsMargins(0, 0, 0, 0);
  Label1 = new QLabel(QStringLiteral("Directory:"), panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFixedWidth(80);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Edit1 = new QLineEdit(panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  QFont bigger = Edit1->font();
  bigger.setPointSizeF(bigger.pointSizeF() + 1.0);
  Edit1->setFont(bigger);
  Button7 = new QPushButton(panel1);
  Button7->setObjectName(QStringLiteral("Button7"));
  QIcon picker = ImageListIcon(48);
  for (const QSize& size : {QSize(16, 16), QSize(32, 32)}) {
    picker.addPixmap(ImageListIcon(53).pixmap(size), QIcon::Disabled);
  }
  Button7->setIcon(picker);
  Button7->setFixedSize(29, 27);
  Button1 = new QPushButton(kStart, panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFixedSize(100, 27);
  QFont bold = Button1->font();
  bold.setBold(true);
  Button1->setFont(bold);
  row1->addWidget(Label1);
  row1->addWidget(Edit1, 1);
  row1->addWidget(Button7);
  row1->addWidget(Button1);

  auto* panel2 = Panel("Panel2", panelTop);
  auto* grid = new QGridLayout(panel2);
  grid->setContentsMargins(0, 0, 0, 0);
  CheckBox1 = new QCheckBox(QStringLiteral("Include Subdirectories"), panel2);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setChecked(true);
  CheckBoxAutoSave = new QCheckBox(QStringLiteral("Auto-Save to File"), panel2);
  CheckBoxAutoSave->setObjectName(QStringLiteral("CheckBoxAutoSave"));
  EditAutoSave = new QLineEdit(panel2);
  EditAutoSave->setObjectName(QStringLiteral("EditAutoSave"));
  EditAutoSave->hide();
  ButtonBrowse = new QPushButton(QStringLiteral("Browse..."), panel2);
  ButtonBrowse->setObjectName(QStringLiteral("ButtonBrowse"));
  ButtonBrowse->hide();
  auto* label4 = new QLabel(QStringLiteral("Include Patterns:"), panel2);
  label4->setObjectName(QStringLiteral("Label4"));
  Edit3 = new QLineEdit(QStringLiteral("*"), panel2);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  auto* label5 = new QLabel(QStringLiteral("Exclude Patterns:"), panel2);
  label5->setObjectName(QStringLiteral("Label5"));
  Edit4 = new QLineEdit(QStringLiteral("*.zip;*.rar"), panel2);
  Edit4->setObjectName(QStringLiteral("Edit4"));
  grid->addWidget(CheckBox1, 0, 0, 1, 3);
  grid->addWidget(CheckBoxAutoSave, 1, 0);
  grid->addWidget(EditAutoSave, 1, 1);
  grid->addWidget(ButtonBrowse, 1, 2);
  grid->addWidget(label4, 2, 0);
  grid->addWidget(Edit3, 2, 1, 1, 2);
  grid->addWidget(label5, 3, 0);
  grid->addWidget(Edit4, 3, 1, 1, 2);
  grid->setColumnStretch(1, 1);
  topColumn->addWidget(panel1);
  topColumn->addWidget(panel2);

  model_ = new TChangeListModel(this);
  ListView1 = new QTableView(central);
  ListView1->setObjectName(QStringLiteral("ListView1"));
  ListView1->setModel(model_);
  ListView1->setShowGrid(true);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setIconSize(QSize(16, 16));
  ListView1->setWordWrap(false);
  ListView1->verticalHeader()->hide();
  ListView1->verticalHeader()->setDefaultSectionSize(ListView1->fontMetrics().height() + 6);
  ListView1->horizontalHeader()->setStretchLastSection(true);
  ListView1->setColumnWidth(TChangeListModel::DatetimeColumn, 180);
  ListView1->setColumnWidth(TChangeListModel::EventColumn, 90);

  PanelActions = Panel("PanelActions", central);
  PanelActions->setFixedHeight(87);
  auto* actionsRow = new QHBoxLayout(PanelActions);
  actionsRow->setContentsMargins(4, 4, 4, 4);
  auto* panel4 = Panel("Panel4", PanelActions);
  panel4->setFixedWidth(385);
  auto* actionsGrid = new QGridLayout(panel4);
  actionsGrid->setContentsMargins(0, 0, 0, 0);
  auto* label2 = new QLabel(QStringLiteral("Event:"), panel4);
  label2->setObjectName(QStringLiteral("Label2"));
  ComboBox1 = new QComboBox(panel4);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->addItems({QStringLiteral("Added"), QStringLiteral("Modified"),
                       QStringLiteral("Removed"), QStringLiteral("RenamedOld"),
                       QStringLiteral("RenamedNew")});
  auto* label3 = new QLabel(QStringLiteral("File:"), panel4);
  label3->setObjectName(QStringLiteral("Label3"));
  Edit2 = new QLineEdit(QStringLiteral("[None]"), panel4);
  Edit2->setObjectName(QStringLiteral("Edit2"));
  Button2 = new QPushButton(QStringLiteral("Browse..."), panel4);
  Button2->setObjectName(QStringLiteral("Button2"));
  ButtonCreateAction = new QPushButton(QStringLiteral("Create Action"), panel4);
  ButtonCreateAction->setObjectName(QStringLiteral("ButtonCreateAction"));
  // Editing actions in the window comes with the actions panel; until then actions.csv holds
  // them.
  Button2->setEnabled(false);
  ButtonCreateAction->setEnabled(false);
  actionsGrid->addWidget(label2, 0, 0);
  actionsGrid->addWidget(ComboBox1, 0, 1, 1, 2);
  actionsGrid->addWidget(label3, 1, 0);
  actionsGrid->addWidget(Edit2, 1, 1);
  actionsGrid->addWidget(Button2, 1, 2);
  actionsGrid->addWidget(ButtonCreateAction, 2, 1, 1, 2, Qt::AlignRight);
  actionsGrid->setColumnStretch(1, 1);
  ListView2 = new QTreeWidget(PanelActions);
  ListView2->setObjectName(QStringLiteral("ListView2"));
  ListView2->setColumnCount(2);
  ListView2->setHeaderLabels({QStringLiteral("Event"), QStringLiteral("File")});
  ListView2->setRootIsDecorated(false);
  ListView2->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListView2->setColumnWidth(0, 90);
  ListView2->hide();
  actionsRow->addWidget(panel4, 0, Qt::AlignLeft);
  actionsRow->addWidget(ListView2, 1);

  column->addWidget(panelTop);
  column->addWidget(ListView1, 1);
  column->addWidget(PanelActions);
  setCentralWidget(central);

  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("StatusBar1"));
  statusPanel_ = new QLabel(status);
  statusPanel_->setObjectName(QStringLiteral("StatusBar1Panel0"));
  statusPanel_->setMinimumWidth(50);
  status->addWidget(statusPanel_, 1);
  setStatusBar(status);

  connect(Button1, &QPushButton::clicked, this, [this] { Guarded([this] { Button1Click(); }); });
  connect(Button7, &QPushButton::clicked, this, [this] { Guarded([this] { Button7Click(); }); });
  connect(CheckBoxAutoSave, &QCheckBox::clicked, this,
          [this] { Guarded([this] { CheckBoxAutoSaveClick(); }); });
  connect(ButtonBrowse, &QPushButton::clicked, this,
          [this] { Guarded([this] { ButtonBrowseClick(); }); });

  resize(734, 491 + menuBar()->sizeHint().height() + status->sizeHint().height());
}

void TAppForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));
  QMenu* file = bar->addMenu(QStringLiteral("File"));
  file->setObjectName(QStringLiteral("File1"));
  QAction* exit = file->addAction(ImageListIcon(0), QStringLiteral("Exit"));
  exit->setObjectName(QStringLiteral("Exit1"));
  connect(exit, &QAction::triggered, this, [this] { Guarded([this] { Exit1Click(); }); });

  QMenu* help = bar->addMenu(QStringLiteral("Help"));
  help->setObjectName(QStringLiteral("Help1"));
  QAction* online = help->addAction(ImageListIcon(1), QStringLiteral("Online Help"));
  online->setObjectName(QStringLiteral("Help2"));
  online->setShortcut(QKeySequence(Qt::Key_F1));
  online->setShortcutContext(Qt::ApplicationShortcut);
  connect(online, &QAction::triggered, this, [this] { Guarded([this] { Help2Click(); }); });
  help->addSeparator()->setObjectName(QStringLiteral("N3"));
  QAction* language = help->addAction(ImageListIcon(4), QStringLiteral("Language..."));
  language->setObjectName(QStringLiteral("Language1"));
  language->setVisible(false);  // hidden for the life of the window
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
QString TAppForm::StatusText() const {
  return statusPanel_->text();
}

void TAppForm::SetLocked(bool locked) {
  // In the order of the design.
  for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Label1, Button7, CheckBox1,
                                                    CheckBoxAutoSave, EditAutoSave, ButtonBrowse}) {
    w->setEnabled(!locked);
  }
}

void TAppForm::Button1Click() {
  if (Button1->text() != kStart) {
    FDirectoryWatch->Stop();
    Button1->setText(kStart);
    SetLocked(false);
    statusPanel_->setText(QStringLiteral("Monitoring stopped"));
    return;
  }
  if (CheckBoxAutoSave->isChecked()) {
    if (EditAutoSave->text().isEmpty()) {
      CheckBoxAutoSave->setChecked(false);
      CheckBoxAutoSaveClick();
    } else {
      const std::u16string log = U16(EditAutoSave->text());
      const char16_t sep = FieldSeparator.empty() ? u',' : FieldSeparator[0];
      if (PrepareAutoSaveLog(log, sep) == TLogPreparation::FolderNotWritable) {
        ShowMessageBox(this, Q(TranslateText(u"ERROR")),
                       QStringLiteral("Cannot write to file: ") + EditAutoSave->text(),
                       TBoxIcon::Error);
        return;
      }
    }
  }
  if (Edit3->text().isEmpty()) Edit3->setText(QStringLiteral("*"));
  model_->Clear();
  FDirectoryWatch->SetWatchSubTree(CheckBox1->isChecked());
  FDirectoryWatch->SetDirectory(U16(Edit1->text()));
  FDirectoryWatch->SetWatchOptions(TWatchOptions::All());
  FDirectoryWatch->SetWatchActions(TWatchActions::All());
  FDirectoryWatch->Start();
  Button1->setText(kStop);
  SetLocked(true);
  statusPanel_->setText(QStringLiteral("Monitoring started"));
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
    return;
  }
  if (EditAutoSave->text().isEmpty()) {
    const QString chosen = Dialogs().SaveFile(this);
    if (chosen.isEmpty()) {
      CheckBoxAutoSave->setChecked(false);
      CheckBoxAutoSaveClick();
      return;
    }
    EditAutoSave->setText(chosen);
  }
  EditAutoSave->show();
  ButtonBrowse->show();
}

void TAppForm::ButtonBrowseClick() {
  const QString chosen = Dialogs().SaveFile(this);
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

void TAppForm::DirectoryWatchNotify(TObject*, TWatchAction Action, const std::u16string& FileName) {
  Guarded([&] { handler_->Handle(Action, FileName); });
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
std::u16string TAppForm::IncludePatterns() {
  return U16(Edit3->text());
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
void TAppForm::AddRow(const TChangeRow& row) {
  model_->Append(row);
}

void TAppForm::ExecuteActions(const std::u16string& event, const std::u16string& fullPath) {
  // Every matching row, in list order; the list may change while the actions start.
  for (int i = 0; i < ListView2->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = ListView2->topLevelItem(i);
    if (U16(item->text(0)) == event) ShellOpenWithParameter(U16(item->text(1)), fullPath);
  }
}

}  // namespace fw
