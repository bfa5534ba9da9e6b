// TAppForm: the main window. It watches the folder in its folder box with its one
// TDirectoryWatch, lists every change in ListView1 through the same change handling as
// foldwatch-cli, and keeps the auto-save log. Controls carry their design names as object names.
//
// Everything runs on the GUI thread; the watch's events arrive through the window's message loop
// (on Linux through a socket notifier on the utility window queue).
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "app/actions.h"
#include "app/change_handler.h"
#include "app/format_settings.h"
#include "app/watch_session.h"
#include "gui/desktop_notices.h"
#include "platform/session_start.h"
#include "watch/directory_watch.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSocketNotifier;
class QSystemTrayIcon;
class QTimer;
class QTableView;
class QTreeWidget;
class QWidget;

namespace fw {

class TActivityStrip;
class TChangeListModel;
class TDesktopNotifier;
class TShownChanges;

// The folder last chosen in the folder picker: empty at every start, never stored.
extern QString LastPickedFolder;

class TAppForm final : public QMainWindow, private TChangeView {
  Q_OBJECT

 public:
  // SaveDialog1, the one save dialog of the log file and the exports: what it proposes. The
  // exports set the default extension and the filter; the name and the filter entry last chosen
  // are kept and proposed again.
  struct TSaveDialog {
    QString DefaultExt = QStringLiteral("csv");
    // Pairs of description and pattern, separated by "|".
    QString Filter = QStringLiteral("CSV File (*.csv)|*.csv|Any File (*.*)|*.*");
    int FilterIndex = 0;  // of the pairs, from 0: the first at start
    QString FileName;
    // The dialog's title for this one use (an export of a filtered or sorted list says so);
    // empty for the toolkit's own.
    QString Title;
  };

  // The dialogs the window opens, replaceable so that tests need not drive a file dialog.
  struct TDialogs {
    // The folder picker: title, start folder; an empty result means cancelled.
    std::function<QString(QWidget*, const QString&, const QString&)> PickFolder;
    // SaveDialog1: the chosen file, empty when cancelled. Accepted, it keeps the chosen name
    // and filter entry in the state.
    std::function<QString(QWidget*, TSaveDialog&)> SaveFile;
    // OpenDialog1 (filter "Any File"), the file of a new action: empty when cancelled.
    std::function<QString(QWidget*)> OpenFile;
  };
  static TDialogs& Dialogs();

  // Where the maker's services are: the web service's host and the update store. Tests point
  // them at a loopback service and a store of their own.
  struct TMakerServices {
    std::function<std::u16string()> Host;
    std::function<std::u16string()> StoreLocation;
  };
  static TMakerServices& MakerServices();
  // What they are in the program: the host from the environment variable, the ServiceHost key
  // of settings.ini or the maker's own; the update store of the user.
  static TMakerServices DefaultMakerServices();

  // What the window takes from the system for its settings and start-up options, replaceable so
  // that tests keep their settings in folders of their own and see a restart without ending.
  struct TSystem {
    // The program file: its folder holds the settings when writable; Reset to Defaults starts
    // it again; Auto Run at Startup starts it with the session.
    std::function<std::u16string()> ProgramFile;
    // The user's configuration folder, where the settings live otherwise.
    std::function<std::u16string()> UserConfigFolder;
    // Where the start-with-session value is (the Run key; the autostart folder).
    std::function<std::u16string()> SessionStartLocation;
    // The command line after the program's name.
    std::function<QStringList()> Arguments;
    // Whether the desktop has a notification area to hide in.
    std::function<bool()> TrayAvailable;
    // Ends this instance (Reset to Defaults, once the new one is started).
    std::function<void()> EndInstance;
    // Where the snapshots of earlier watches are kept (the user's cache folder).
    std::function<std::u16string()> SnapshotFolder;
  };
  static TSystem& System();

  explicit TAppForm(QWidget* parent = nullptr);
  ~TAppForm() override;

  // Handlers, under their design names.
  void Button1Click();
  void Button7Click();
  void CheckBoxAutoSaveClick();
  void ButtonBrowseClick();
  void CheckBox1Click();
  void Edit1Change();
  void EditAutoSaveChange();
  void AutoRunatStartup1Click();
  void AutoStart1Click();
  void MinimizetoSystemTray1Click();
  void ListChangesMadeWhileStopped1Click();
  void ResettoDefaults1Click();
  void ApplicationEvents1Minimize();
  void TrayIcon1Click();
  // A click on a desktop notification of a burst of `action`: the window comes up with the
  // filter line shown and only that kind let through.
  void NoticeClicked(TWatchAction action);
  void TimerStartTimer();
  void Exit1Click();
  void Clear1Click();
  void ExporttoTXT1Click();
  void ExporttoCSV1Click();
  void CopyFilename1Click();
  void GotoFolderLocation1Click();
  void Actions1Click();
  void Button2Click();
  void ButtonCreateActionClick();
  void Delete1Click();
  void SelectAll1Click();
  void ChangeDatetimeFormat1Click();
  // View > More Folders...: the folders watched beside the first one, for the next start.
  void MoreFolders1Click();
  // actions.csv: loaded once at creation, written after every change of the list.
  void Listview2Yukle();
  void Listview2Degisti();
  void Help2Click();
  void TimerCheckerTimer();
  void UpdateNotifications1Click();
  void SendFeedback1Click();
  void About1Click();
  void AddMyFolder(const QString& myfolder);
  // What a drop of these paths does (WMDropFiles).
  void DropPaths(const QStringList& paths);
  // With "List Changes Made While Stopped": where the watch session keeps the snapshot of the
  // last watch of a folder (given to the watch before it starts, kept when it stops); empty
  // otherwise.
  std::u16string SnapshotFolderIfKept();
  void DirectoryWatchError(TObject* Sender, std::int32_t ErrorCode,
                           const std::u16string& ErrorMessage);
  void DirectoryWatchProgress(TObject* Sender, const TWatchProgress& Progress);

  // The maker's help page of the product: the web address, "help/", the product name in lower
  // case with "-" for spaces, "/".
  static QString HelpPageAddress();

  // The folders watched beside the one in the Directory box at the next start; set, they are
  // stored in settings.ini.
  const std::vector<TWatchRoot>& MoreFolderList() const { return moreFolders_; }
  void SetMoreFolders(std::vector<TWatchRoot> folders);

  TChangeListModel* ChangeList() const { return model_; }
  // What ListView1 shows of the change list: filtered and sorted when the user asks.
  TShownChanges* ShownChanges() const { return shown_; }
  // The status bar's field that counts the rows: "M rows", or "N of M rows" while filtered.
  QString RowCountText() const;
  const std::vector<TAction>& Actions() const { return FActions; }
  TActivityStrip* Activity() const { return activity_; }
  // The status bar's field that tells how far watching the tree has got.
  QString WatchProgressText() const;
  TDirectoryWatch* DirectoryWatch() const { return FDirectoryWatch; }
  QString StatusText() const;
  bool Monitoring() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  // ListView1's font changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormDestroy();
  void BuildControls();
  QWidget* BuildPanelTop(QWidget* parent);
  QWidget* BuildFolderRow(QWidget* parent);
  QWidget* BuildOptionsPanel(QWidget* parent);
  QWidget* BuildChangeList(QWidget* parent);
  // The filter line above ListView1 (hidden until View > Filter or Ctrl+F shows it), the
  // sorting by a click on a column header, View > Follow Newest, Home and End in the list.
  QWidget* BuildFilterPanel(QWidget* parent);
  QWidget* AddKindToggle(QHBoxLayout* row, const char* name, const QString& caption, unsigned kind);
  void BuildListViewItems(QMenu* view);
  void ConnectListView();
  void ShowFilter(bool on);
  void ApplyFilter();
  void EscapeInFilter();
  // Sorts by the column a header section shows.
  void SortBy(int section);
  void ShowSortIndicator();
  void DropOrderOf(int column);
  // The Folder column, shown only while more than one folder is watched.
  void ShowFolderColumn(bool on);
  void WidenFilenameColumn();
  // The Who column, shown while View > Who Made the Change is checked.
  void ShowWhoColumn(bool on);
  // Where the source chosen cannot tell who made a change and the Who column is shown: the
  // status bar says so, once.
  void SayWhoUnknown();
  // Whether another folder of this start already said this error: an error that every folder
  // reports alike (fanotify refused, inotify in its place) is said once; the same folder saying
  // it again (a second overflow) is said again.
  bool SaidByAnotherFolder(std::size_t root, std::int32_t code, const std::u16string& text);
  // Settings > Watch Source (where the system offers a choice): its items, one per source.
  void BuildSourceMenu(QMenu* settings);
  // The source checked there; auto where there is no choice.
  TSourceKind ChosenSource() const;
  void ShowRowCount();
  // After rows arrived: with Follow Newest, the newest one is scrolled into view.
  void FollowNewest();
  // The row selected before a new filter or order, selected and shown again where it still is.
  void SelectKeptRow();
  // Home and End in ListView1: the first and the last row.
  bool GoToListEnd(int key);
  // What an export writes says so in its dialog when the list is filtered or sorted.
  QString ExportTitle(const QString& what) const;
  QWidget* BuildActionsPanel(QWidget* parent);
  void BuildStatusBar();
  void ConnectControls();
  void BuildMenus();
  void BuildFileMenu();
  void BuildSettingsMenu();
  void BuildPopupMenus();
  // The Datetime and Event columns as wide as their widest texts (a time in the current format,
  // the longest event name) in the list's font, never narrower than the design's widths.
  void SizeChangeColumns();
  // Lines between the cells of ListView2.
  void GiveActionListAGrid();
  // ListView2 shown as FActions are; hidden while there is none.
  void ShowActions();
  // The row of ListView1 that is selected, -1 for none.
  int SelectedChangeRow() const;
  // Writes the change list to `file` (File > Export): built from the rows present now, in
  // slices so that the window goes on, written whole through a temporary file by a thread of
  // its own. Throws EInOutError when the file cannot be written (the old one is left as it is).
  void ExportList(const QString& file, bool csv);
  // Says a problem once the loop has come back (not inside a handler or during creation).
  void SayLater(const QString& text);
  void BuildTrayIcon();
  // Settings > Notify Me Of...: one check per kind, stored as it is toggled.
  void BuildNotifyMenu(QMenu* settings);
  void ApplyNotifySettings();
  // A listed change for the desktop notifications; those due are shown.
  void NoteForNotices(const TChangeRow& row);
  void ShowDueNotices();
  // The settings steps of creation: the folder, the start-with-session value, the store; then
  // the stored values applied to the controls.
  void OpenSettings();
  void ApplySettings();
  // A key's value; `fallback` when it is missing or empty.
  std::u16string Setting(const char16_t* key, const std::u16string& fallback) const;
  // Stores a key and rewrites settings.ini. A file that cannot be written is said once (until a
  // write succeeds again); the program goes on with the value in memory.
  void StoreSetting(const char16_t* key, const std::u16string& value);
  // The same for any write of the store.
  void StoreSettings(const std::function<void()>& write);
  TSessionStart SessionStart() const;
  QMenu* AddMenu(const char* name, const QString& caption);
  // A menu item under its design name; image -1 for none; a handler runs Guarded.
  QAction* AddItem(QMenu* menu, const char* name, const QString& caption, int image,
                   void (TAppForm::*handler)());
  // An item with a check mark, off at first, that its handler sets itself.
  QAction* AddCheckItem(QMenu* menu, const char* name, const QString& caption,
                        void (TAppForm::*handler)());
  void AddSeparator(QMenu* menu, const char* name);
  void SetLocked(bool locked);
  // Runs a handler; an exception that leaves it is shown in the standard error box.
  void Guarded(const std::function<void()>& handler);

  // TChangeView
  std::u16string FolderText() override;
  bool Subdirectories() override;
  std::u16string IncludePatterns() override;
  void SetIncludePatterns(const std::u16string& patterns) override;
  std::u16string ExcludePatterns() override;
  bool AutoSaveOn() override;
  std::u16string AutoSaveFile() override;
  std::vector<TWatchRoot> MoreFolders() override;
  void AddRow(const TChangeRow& row) override;
  void ExecuteActions(const std::u16string& event, const std::u16string& fullPath) override;

  TDirectoryWatch* FDirectoryWatch = nullptr;
  std::vector<TAction> FActions;  // what ListView2 shows, in its order
  std::vector<TWatchRoot> moreFolders_;
  // The watch (FDirectoryWatch is its component) and the change handler it feeds.
  std::unique_ptr<TWatchSession> session_;
  TChangeListModel* model_ = nullptr;
  TShownChanges* shown_ = nullptr;
  QWidget* PanelFilter = nullptr;
  QLineEdit* EditFilter = nullptr;
  QLabel* LabelFilterHint = nullptr;
  std::vector<std::pair<QCheckBox*, unsigned>> kindToggles_;
  QLabel* rowCount_ = nullptr;
  QAction* Filter1 = nullptr;
  QAction* FollowNewest1 = nullptr;
  QAction* Who1 = nullptr;  // null where no source can tell who made a change
  // Settings > Watch Source's items and the source each stands for; none without a choice.
  std::vector<std::pair<QAction*, TSourceKind>> sourceItems_;
  // The errors said during this start, and by which folder: one that every folder reports alike
  // (fanotify refused) is said once.
  struct TSaidError {
    std::size_t Root;
    std::int32_t Code;
    std::u16string Text;
  };
  std::vector<TSaidError> saidErrors_;
  bool followPosted_ = false;
  // The source row selected before the list was worked out anew; selected again after.
  int keptRow_ = -1;
  QSocketNotifier* messages_ = nullptr;
  bool shownOnce_ = false;

  QLabel* Label1 = nullptr;
  QLineEdit* Edit1 = nullptr;
  QPushButton* Button7 = nullptr;
  QPushButton* Button1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QCheckBox* CheckBoxAutoSave = nullptr;
  QLineEdit* EditAutoSave = nullptr;
  QPushButton* ButtonBrowse = nullptr;
  QLineEdit* Edit3 = nullptr;
  QLineEdit* Edit4 = nullptr;
  QTableView* ListView1 = nullptr;
  QWidget* PanelActions = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QLineEdit* Edit2 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* ButtonCreateAction = nullptr;
  QTreeWidget* ListView2 = nullptr;
  QLabel* statusPanel_ = nullptr;
  TActivityStrip* activity_ = nullptr;
  QLabel* watchProgress_ = nullptr;
  QTimer* TimerChecker = nullptr;
  QTimer* TimerStart = nullptr;
  QSystemTrayIcon* TrayIcon1 = nullptr;
  std::vector<std::pair<QAction*, TWatchAction>> notifyItems_;
  TNoticeGatherer notices_;
  QElapsedTimer noticeClock_;
  QTimer* noticeTimer_ = nullptr;
  std::unique_ptr<TDesktopNotifier> notifier_;  // made at the first notification
  QAction* UpdateNotifications1 = nullptr;
  QAction* AutoRunatStartup1 = nullptr;
  QAction* AutoStart1 = nullptr;
  QAction* MinimizetoSystemTray1 = nullptr;
  QAction* ListChangesMadeWhileStopped1 = nullptr;
  QAction* Actions1 = nullptr;
  QAction* MoreFolders1 = nullptr;
  QMenu* PopupMenu1 = nullptr;
  QMenu* PopupMenu2 = nullptr;
  TSaveDialog SaveDialog1;
  // Settings are stored once the store is open, and no more once Reset to Defaults deleted it.
  bool storeSettings_ = false;
  bool settingsWriteFailed_ = false;
  // The regional settings read at start-up: the update check's day is a short date in them.
  TFormatSettings startupFormatSettings_;
};

}  // namespace fw
