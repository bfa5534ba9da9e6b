// TAppForm's settings and start-up options: settings.ini read at creation and stored on every
// change, the Settings menu, the start timer ("/auto", Auto Start), the notification area and
// Reset to Defaults.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "app/app_globals.h"
#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/message_box.h"
#include "gui/more_folders.h"
#include "gui/pictures.h"
#include "gui/source_choice.h"
#include "i18n/language.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/session_start.h"
#include "platform/shell.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "services/app_identity.h"

namespace fw {
namespace {

std::u16string U16(const QString& s) {
  return s.toStdU16String();
}
QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

}  // namespace

// The start-up options; the three with check marks start off.
void TAppForm::BuildSettingsMenu() {
  QMenu* settings = AddMenu("Settings1", QStringLiteral("&Settings"));
  AutoRunatStartup1 =
      AddCheckItem(settings, "AutoRunatStartup1", QStringLiteral("&Auto Run at Startup"),
                   &TAppForm::AutoRunatStartup1Click);
  AutoStart1 = AddCheckItem(settings, "AutoStart1", QStringLiteral("Auto &Start"),
                            &TAppForm::AutoStart1Click);
  MinimizetoSystemTray1 =
      AddCheckItem(settings, "MinimizetoSystemTray1", QStringLiteral("&Minimize to System Tray"),
                   &TAppForm::MinimizetoSystemTray1Click);
  ListChangesMadeWhileStopped1 = AddCheckItem(settings, "ListChangesMadeWhileStopped1",
                                              QStringLiteral("&List Changes Made While Stopped"),
                                              &TAppForm::ListChangesMadeWhileStopped1Click);
  BuildSourceMenu(settings);
  BuildNotifyMenu(settings);
  if (!System().TrayAvailable()) {
    // The option is kept (for a desktop that has one), but says why it does nothing here.
    const QString why = QStringLiteral(
        "This desktop has no notification area: Foldwatch is minimised to the taskbar instead.");
    MinimizetoSystemTray1->setToolTip(why);
    MinimizetoSystemTray1->setStatusTip(why);
    settings->setToolTipsVisible(true);
  }
  AddSeparator(settings, "N6");
  AddItem(settings, "ChangeDatetimeFormat1", QStringLiteral("Change &Datetime Format..."), -1,
          &TAppForm::ChangeDatetimeFormat1Click);
  AddSeparator(settings, "N1");
  AddItem(settings, "ResettoDefaults1", QStringLiteral("&Reset to Defaults"), -1,
          &TAppForm::ResettoDefaults1Click);
}

// One item per source, exactly one checked (Automatic at first); the choice is stored as it is
// made and taken by the next Start, as the other watch options are.
void TAppForm::BuildSourceMenu(QMenu* settings) {
  if (!SourceChoiceOffered()) return;
  QMenu* menu = settings->addMenu(QStringLiteral("&Watch Source"));
  menu->setObjectName(QStringLiteral("WatchSourceMenu1"));
  menu->menuAction()->setObjectName(QStringLiteral("WatchSource1"));
  menu->setToolTipsVisible(true);
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  const struct {
    const char* name;
    const char* caption;
    const char* tip;
    TSourceKind kind;
  } items[] = {
      {"SourceAuto1", "&Automatic", "Foldwatch chooses", TSourceKind::Auto},
      {"SourceInotify1", "&inotify", "One watch per folder; for every user", TSourceKind::Inotify},
      {"SourceFanotify1", "&fanotify",
       "One mark on the whole file system, and who made each change (View > Who Made the "
       "Change); needs root or the capability CAP_SYS_ADMIN, else inotify watches",
       TSourceKind::Fanotify},
  };
  for (const auto& item : items) {
    QAction* choice = menu->addAction(QString::fromLatin1(item.caption));
    choice->setObjectName(QString::fromLatin1(item.name));
    choice->setToolTip(QString::fromLatin1(item.tip));
    choice->setCheckable(true);
    choice->setChecked(item.kind == TSourceKind::Auto);
    group->addAction(choice);
    sourceItems_.emplace_back(choice, item.kind);
    // Stored when it differs from what the file says: a value that names no source stays
    // until another source is chosen.
    connect(choice, &QAction::toggled, this, [this, kind = item.kind](bool on) {
      if (on && SourceKindOfSetting(Setting(kBackendKey, u"")) != kind)
        StoreSetting(kBackendKey, SettingOfSourceKind(kind));
    });
  }
}

TSourceKind TAppForm::ChosenSource() const {
  for (const auto& [item, kind] : sourceItems_) {
    if (item->isChecked()) return kind;
  }
  return TSourceKind::Auto;
}

void TAppForm::BuildTrayIcon() {
  TrayIcon1 = new QSystemTrayIcon(ProgramIcon(), this);
  TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
  connect(TrayIcon1, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
              Guarded([this] { TrayIcon1Click(); });
            }
          });
}

TSessionStart TAppForm::SessionStart() const {
  return {System().SessionStartLocation(), AppDisplayName};
}

void TAppForm::OpenSettings() {
  storeSettings_ = false;
  settingsWriteFailed_ = false;
  SettingsFolder = ChooseSettingsFolder(ExtractFileDir(System().ProgramFile()),
                                        System().UserConfigFolder(), AppCompany, AppProduct);
  // Only whether the value is there counts, not where it points.
  AutoRunatStartup1->setChecked(!SessionStart().Read().empty());
  SettingsFile = TSettingsFile::Load(SettingsFolder + kSettingsFileName);
  storeSettings_ = true;
}

std::u16string TAppForm::Setting(const char16_t* key, const std::u16string& fallback) const {
  std::u16string value = SettingsFile.ReadString(kSettingsSection, key, fallback);
  return value.empty() ? fallback : value;
}

// Each control is set as a user would set it, so its change is stored again: a first start
// writes settings.ini with at least the folder.
void TAppForm::ApplySettings() {
  MinimizetoSystemTray1->setChecked(Setting(kMinimizeToSystemTrayKey, kOff) == kOn);
  ListChangesMadeWhileStopped1->setChecked(Setting(kListChangesWhileStoppedKey, kOff) == kOn);
  CurrentDateTimeFormat = Setting(kDateTimeFormatKey, kDefaultDateTimeFormat);
  if (const std::u16string log = Setting(kAutoSaveFileKey, u""); !log.empty()) {
    EditAutoSave->setText(Q(log));
    CheckBoxAutoSave->setChecked(true);  // runs CheckBoxAutoSaveClick, once
  }
  Edit1->setText(Q(Setting(kDirectoryKey, DefaultWatchFolder())));
  Edit1->setText(Q(IncludeTrailingPathDelimiter(U16(Edit1->text()))));
  if (Setting(kSubdirectoriesKey, kOn) == kOff) CheckBox1->setChecked(false);
  // Only read: a file without further folders is not rewritten for them.
  moreFolders_ = ReadMoreFolders(SettingsFile);
  ApplyNotifySettings();
  const TSourceKind source = SourceKindOfSetting(Setting(kBackendKey, u""));
  for (const auto& [item, kind] : sourceItems_) {
    if (kind == source) item->setChecked(true);
  }
  if (Who1 != nullptr) Who1->setChecked(Setting(kWhoColumnKey, kOff) == kOn);
}

void TAppForm::StoreSetting(const char16_t* key, const std::u16string& value) {
  StoreSettings([&] { SettingsFile.WriteString(kSettingsSection, key, value); });
}

void TAppForm::StoreSettings(const std::function<void()>& write) {
  if (!storeSettings_) return;
  try {
    write();
    settingsWriteFailed_ = false;
  } catch (const EInOutError& e) {
    // Once, not a box per keystroke.
    if (settingsWriteFailed_) return;
    settingsWriteFailed_ = true;
    SayLater(QStringLiteral("The settings cannot be saved in \"%1\": %2.\n\nFoldwatch goes on; "
                            "settings changed now last until it ends.")
                 .arg(Q(SettingsFile.FileName()), Q(SystemErrorText(e.ErrorCode()))));
  }
}

void TAppForm::SetMoreFolders(std::vector<TWatchRoot> folders) {
  moreFolders_ = std::move(folders);
  StoreSettings([this] { WriteMoreFolders(SettingsFile, moreFolders_); });
}

void TAppForm::MoreFolders1Click() {
  if (Monitoring()) return;  // the item is disabled then; a shortcut may still come
  TMoreFoldersForm form(moreFolders_, Dialogs().PickFolder, this);
  if (form.exec() == QDialog::Accepted) SetMoreFolders(form.Folders());
}

void TAppForm::CheckBox1Click() {
  StoreSetting(kSubdirectoriesKey, OnOff(CheckBox1->isChecked()));
}

void TAppForm::Edit1Change() {
  StoreSetting(kDirectoryKey, U16(Edit1->text()));
}

// Also the change of either pattern box: the log file's name is stored again, visible or not.
void TAppForm::EditAutoSaveChange() {
  StoreSetting(kAutoSaveFileKey, U16(EditAutoSave->text()));
}

void TAppForm::MinimizetoSystemTray1Click() {
  const bool on = !MinimizetoSystemTray1->isChecked();
  MinimizetoSystemTray1->setChecked(on);
  StoreSetting(kMinimizeToSystemTrayKey, OnOff(on));
}

// Takes effect at the next Start and Stop.
void TAppForm::ListChangesMadeWhileStopped1Click() {
  const bool on = !ListChangesMadeWhileStopped1->isChecked();
  ListChangesMadeWhileStopped1->setChecked(on);
  StoreSetting(kListChangesWhileStoppedKey, OnOff(on));
}

// Takes effect at the next start.
void TAppForm::AutoStart1Click() {
  const bool on = !AutoStart1->isChecked();
  AutoStart1->setChecked(on);
  StoreSetting(kAutoStartKey, OnOff(on));
}

// Decided by the check mark, not by reading the value again. The mark changes only once the
// value is written or removed, so a failure does not show a state that is not there.
void TAppForm::AutoRunatStartup1Click() {
  if (AutoRunatStartup1->isChecked()) {
    SessionStart().Remove();
    AutoRunatStartup1->setChecked(false);
  } else {
    SessionStart().Write(System().ProgramFile());
    AutoRunatStartup1->setChecked(true);
  }
}

void TAppForm::ResettoDefaults1Click() {
  const auto answer =
      ShowCustomMessageDialog(this, Q(TranslateText(u"Restart Application?")), TBoxIcon::Question,
                              QMessageBox::Yes | QMessageBox::No, Q(TranslateText(u"Confirmation")),
                              {Q(TranslateText(u"Yes")), Q(TranslateText(u"No"))});
  if (answer != QMessageBox::Yes) return;
  SessionStart().Remove();
  // Nothing more is stored: the new instance starts from the defaults. actions.csv stays.
  storeSettings_ = false;
  DeleteFileIfExists(SettingsFolder + kSettingsFileName);
  QCoreApplication::processEvents();
  const std::u16string program = System().ProgramFile();
  if (!ShellStartProgram(program)) {
    // This instance goes on rather than leave the user with none.
    throw Exception(u"Foldwatch could not be started again: " + program);
  }
  System().EndInstance();
}

void TAppForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // What the window shows while it is active is seen, and not told by a notification.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) notices_.Forget();
  if (event->type() != QEvent::WindowStateChange) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  if (isMinimized() && !(change->oldState() & Qt::WindowMinimized)) {
    // Hidden after the state change has run its course.
    QTimer::singleShot(0, this, [this] { Guarded([this] { ApplicationEvents1Minimize(); }); });
  }
}

void TAppForm::ApplicationEvents1Minimize() {
  if (!MinimizetoSystemTray1->isChecked()) return;
  // Without a notification area the window stays on the taskbar: hidden, it could not come back.
  if (!isMinimized() || !System().TrayAvailable()) return;
  hide();
  TrayIcon1->setToolTip(Q(AppDisplayName));
  TrayIcon1->show();
}

void TAppForm::TrayIcon1Click() {
  TrayIcon1->hide();
  showNormal();
  raise();
  activateWindow();
}

void TAppForm::TimerStartTimer() {
  TimerStart->stop();  // once
  const QStringList arguments = System().Arguments();
  if (!arguments.isEmpty() && SameTextAscii(U16(arguments.first()), u"/auto")) showMinimized();
  if (SettingsFile.ReadString(kSettingsSection, kAutoStartKey, u"") == kOn) {
    AutoStart1->setChecked(true);
    Button1->click();
  }
}

}  // namespace fw
