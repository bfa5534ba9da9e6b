// The maker's windows on the offscreen platform (and under Wine): the update check from the
// main window's timer to the notice, the notice itself, the feedback window against the
// scenario servers, and the about window.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTimer>

#include "gui/about_box.h"
#include "gui/app_form.h"
#include "gui/feedback_form.h"
#include "gui/new_ver.h"
#include "gui/pictures.h"
#include "gui/shell_actions.h"
#include "gui_support.h"
#include "platform/files.h"
#include "platform/text.h"
#include "services/app_identity.h"
#include "services/service_host.h"
#include "services/update_check.h"
#include "support/scenario_ports.h"
#include "support/temp_tree.h"
#include "support/test_store.h"

namespace fw {
namespace {

using test::RunFor;
using test::WaitFor;
using test::WhenBoxAppears;

// Converts the UTF-16 paths built by the test helpers so they can be compared with the QString
// paths the windows record.
QString Q(const std::u16string& s) {
  return QString::fromStdU16String(s);
}

// A press, move or release as the system would send it, at a point in screen coordinates.
void Mouse(QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button) {
  // The widget is given its local point and the screen point, so a handler that tracks the pointer
  // by global position sees the same screen coordinates a real pointer would produce.
  const QPointF local = w->mapFromGlobal(global);
  // Follows Qt's convention for which buttons are held: none once the button is released,
  // otherwise just the one button.
  const Qt::MouseButtons buttons =
      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  // A move changes no button, so its button() is NoButton while buttons() still reports the held
  // one, as in a real drag.
  QMouseEvent event(type, local, QPointF(global), type == QEvent::MouseMove ? Qt::NoButton : button,
                    buttons, Qt::NoModifier);
  // sendEvent delivers synchronously, so the window has already moved (or not) when the call
  // returns.
  QApplication::sendEvent(w, &event);
}

// Drags from the middle of `w` by `by`; returns how far the window moved.
QPoint DragBy(QWidget* window, QWidget* w, QPoint by, Qt::MouseButton button = Qt::LeftButton) {
  // The window's position before the drag; the difference afterwards is the result, (0, 0) when
  // the press is ignored.
  const QPoint start = window->pos();
  // The drag starts at the centre of `w`, in screen coordinates.
  const QPoint p = w->mapToGlobal(w->rect().center());
  Mouse(w, QEvent::MouseButtonPress, p, button);
  // The halfway move gives the handler an intermediate step before the final point, e.g. by (-30,
  // 20) goes through p + (-15, 10) and ends at p + (-30, 20).
  Mouse(w, QEvent::MouseMove, p + by / 2, button);
  Mouse(w, QEvent::MouseMove, p + by, button);
  Mouse(w, QEvent::MouseButtonRelease, p + by, button);
  return window->pos() - start;
}

// What the windows would open, instead of opening it.
class ShellRecorder {
 public:
  // Copies the current actions first so the destructor can put them back, and later tests see the
  // real shell actions again.
  ShellRecorder() : saved_(ShellActions()) {
    // Each request is only appended, in order, so a test can compare the whole list of what would
    // have opened.
    ShellActions().OpenWebPage = [this](const QString& a) { pages.push_back(a); };
    ShellActions().OpenTextFile = [this](const QString& p) { files.push_back(p); };
  }
  ~ShellRecorder() { ShellActions() = saved_; }
  QStringList pages, files;

 private:
  TShellActions saved_;
};

// The windows name the product: the test program carries the same version strings.
void InitIdentity() {
  InitAppIdentity(ProgramFilePath());
}

// The process's check state back at its start, with no worker left over.
void FreshCheckState() {
  // Leaves the process-wide check state as it is at start-up: no running worker, no notice, and a
  // full countdown.
  TCheckState& state = CheckState();
  // A check started by an earlier test may still be running; waiting up to 30 s for CheckDone lets
  // the worker finish before the checker is released and the state reset.
  if (state.CheckStarted) WaitFor([&] { return state.CheckDone.load(); }, 30000);
  ReleaseChecker();
  ResetCheckState(state);
  // Deleting a null pointer does nothing, so this also works when no notice was ever opened; later
  // tests expect NewVer to read as null after this.
  delete NewVer.data();
  // 11 is the count the notice tests rely on: ten ticks leave it shown, the eleventh starts it
  // closing.
  TNewVer::CloseCountdown() = 11;
}

// The main window's update check against a scenario server, with a store of its own.
class WindowCheck : public testing::Test {
 protected:
  void SetUp() override {
    // Copies the services so TearDown can restore the real ones for the tests that follow.
    saved_ = TAppForm::MakerServices();
    FreshCheckState();
    // Each test reads and writes its own store, so settings from one test never carry over into
    // another.
    TAppForm::MakerServices().StoreLocation = [this] { return store.Location(); };
  }
  void TearDown() override {
    FreshCheckState();
    TAppForm::MakerServices() = saved_;
  }
  void Serve(const char* scenario) {
    // The host is computed once and captured by value; the lambda hands back a copy on every call.
    const std::u16string host = test::ScenarioHost(scenario);
    TAppForm::MakerServices().Host = [host] { return host; };
  }
  QAction* Item(TAppForm& form) { return form.findChild<QAction*>("UpdateNotifications1"); }
  // The item stays disabled until the check has finished, so its being enabled is the sign that
  // the check is done.
  bool Done(TAppForm& form) { return Item(form)->isEnabled(); }
  std::optional<std::u16string> Stored(const char16_t* name) {
    // Gives nullopt when the value was never written, which is how the tests tell that no check
    // reached the server.
    return TUpdateStore(store.Location()).ReadString(u"Settings", name);
  }

  test::TestStore store;
  TAppForm::TMakerServices saved_;
};

TEST_F(WindowCheck, TheHelpMenuInItsOrder) {
  TAppForm form;
  QStringList names;
  // Object names are collected in the order the menu holds its actions, so the comparison checks
  // order as well as membership.
  for (QAction* a : form.findChild<QMenu*>("Help1")->actions())
    names << a->objectName();
  EXPECT_EQ(names, (QStringList{"Help2", "N3", "UpdateNotifications1", "UpdateNotificationsBar",
                                "Language1", "SendFeedback1", "About1"}));
  // Before the form is shown no check has run: notifications count as on, but the item cannot be
  // toggled yet.
  EXPECT_TRUE(Item(form)->isChecked());
  EXPECT_FALSE(Item(form)->isEnabled());
  EXPECT_EQ(form.findChild<QAction*>("SendFeedback1")->text(), "Send &Feedback...");
  EXPECT_EQ(form.findChild<QAction*>("About1")->text(), "&About...");
  EXPECT_FALSE(form.findChild<QAction*>("SendFeedback1")->icon().isNull());
  EXPECT_FALSE(form.findChild<QAction*>("About1")->icon().isNull());
}

TEST_F(WindowCheck, ANewVersionOpensTheNoticeAtTheTopRight) {
  Serve("check21");
  TAppForm form;
  form.show();
  // The notice is created only after the round trip to the scenario server, hence the long wait.
  ASSERT_TRUE(WaitFor([&] { return !NewVer.isNull(); }, 30000));
  EXPECT_TRUE(Done(form));
  EXPECT_TRUE(Item(form)->isChecked());
  ASSERT_TRUE(WaitFor([&] { return NewVer->isVisible() && !NewVer->Animating(); }));
  EXPECT_EQ(NewVer->findChild<QLabel*>("Label1")->text(), "UPDATE AVAILABLE");
  EXPECT_EQ(NewVer->findChild<QLabel*>("Label2")->text(), "Click to download Foldwatch 2.1");
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // right() is the last pixel column, so right() + 1 - 320 - 5 leaves a 5-pixel gap to the
  // screen's edge; e.g. a 1024-wide screen at x 0 gives 1023 + 1 - 325 = 699, so the notice covers
  // columns 699 to 1018.
  EXPECT_EQ(NewVer->pos(), QPoint(screen.right() + 1 - 320 - 5, screen.top() + 5));
  EXPECT_EQ(NewVer->size(), QSize(320, 68));
  // Above other windows, no taskbar entry, never the focus.
  const Qt::WindowFlags flags = NewVer->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  // WindowType_Mask strips the hint flags, so this requires the window type to be exactly Tool.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(NewVer->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_NE(QApplication::activeWindow(), NewVer.data());
  // The first successful check stores a count of one.
  EXPECT_EQ(Stored(u"LastUpdateCheckCount"), u"1");
}

TEST_F(WindowCheck, TheAnnouncementComesFirstThenTheNotice) {
  Serve("important");
  // Starts true, so the expectation also fails if the callback never runs.
  bool noticeWhileBoxOpen = true;
  // Records, at the moment the announcement box appears, whether a notice already exists; the
  // watch lasts 30 s.
  auto box = WhenBoxAppears([&](QMessageBox*) { noticeWhileBoxOpen = !NewVer.isNull(); }, 30000);
  TAppForm form;
  ASSERT_TRUE(WaitFor([&] { return !NewVer.isNull(); }, 30000));
  EXPECT_TRUE(box->seen);
  EXPECT_EQ(box->title, "IMPORTANT");
  EXPECT_EQ(box->text, "Please update now");
  EXPECT_EQ(box->icon, QMessageBox::Warning);
  // No notice existed while the box was open, so the notice follows the announcement and does not
  // appear beside it.
  EXPECT_FALSE(noticeWhileBoxOpen);
}

// Whoever answers the check (it may come over plain HTTP) writes the announcement: it is shown as
// plain text, and a link in it opens nothing.
TEST_F(WindowCheck, AnAnnouncementOfMarkupIsShownAsPlainTextAndOpensNothing) {
  Serve("importanttags");
  test::OpenedLinks opened;
  QString read;
  Qt::TextFormat format = Qt::AutoText;
  auto box = WhenBoxAppears(
      [&](QMessageBox* open) {
        // The label Qt's message box uses for its main text.
        auto* label = open->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(label, nullptr);
        format = label->textFormat();
        // The accessible name is what assistive technology reads out; it must be the raw text,
        // markup included.
        read = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
        // Clicks across the whole label; any link that reacted would be recorded by `opened`.
        test::ClickAcross(label);
      },
      30000);
  TAppForm form;
  ASSERT_TRUE(WaitFor([&] { return !NewVer.isNull(); }, 30000));
  ASSERT_TRUE(box->seen);
  EXPECT_EQ(box->title, "IMPORTANT");
  const QString announcement =
      R"(<a href="file:///nonexistent/run.bat"><h1>Update: click here</h1></a>)";
  EXPECT_EQ(box->text, announcement);
  // AutoText would have rendered the tags as a heading and a link; PlainText shows them as
  // characters.
  EXPECT_EQ(format, Qt::PlainText);
  EXPECT_EQ(read, announcement);
  EXPECT_EQ(opened.links, QStringList());
}

TEST_F(WindowCheck, NotificationsSwitchedOffAndOnAgain) {
  Serve("check21");
  // Written before the form exists, so the form starts with notifications off and skips the check.
  TUpdateStore(store.Location()).WriteString(u"Settings", u"ShowUpdate", u"0");
  TAppForm form;
  ASSERT_TRUE(WaitFor([&] { return Done(form); }, 30000));
  EXPECT_FALSE(Item(form)->isChecked());
  EXPECT_TRUE(NewVer.isNull());
  // No LastUpdateCheck value means no request was made.
  EXPECT_FALSE(Stored(u"LastUpdateCheck").has_value());  // nothing was asked
  // Each trigger flips the item and writes the new choice straight to the store.
  Item(form)->trigger();
  EXPECT_TRUE(Item(form)->isChecked());
  EXPECT_EQ(Stored(u"ShowUpdate"), u"1");
  Item(form)->trigger();
  EXPECT_FALSE(Item(form)->isChecked());
  EXPECT_EQ(Stored(u"ShowUpdate"), u"0");
}

TEST_F(WindowCheck, WithoutANetworkNothingIsShownAndTheItemComesOn) {
  Serve("closed");
  // The watch lasts 2 s; running for 2.5 s below outlasts it, so a box that appeared during the
  // watch would be recorded.
  auto box = WhenBoxAppears({}, 2000);
  TAppForm form;
  ASSERT_TRUE(WaitFor([&] { return Done(form); }, 30000));
  RunFor(2500);  // beyond the watch for a box
  EXPECT_FALSE(box->seen);
  EXPECT_TRUE(NewVer.isNull());
  // A failed check leaves notifications on and only raises the error flag; without an answer,
  // LastUpdateCheck is never written.
  EXPECT_TRUE(Item(form)->isChecked());
  EXPECT_TRUE(CheckState().CheckErrorFlag);
  EXPECT_FALSE(Stored(u"LastUpdateCheck").has_value());
}

// The notice on its own.
class Notice : public testing::Test {
 protected:
  void SetUp() override {
    InitIdentity();
    FreshCheckState();
    // Set before the notice is built, because the notice takes its text and link when constructed,
    // as the markup test shows by rebuilding it.
    CheckState().ReportedVersion = u"2.1";
    CheckState().DownloadURL = u"https://downloads.example/foldwatch";
    notice = new TNewVer(nullptr);
    // Pointing the shared pointer at this notice lets FreshCheckState in TearDown delete it.
    NewVer = notice;
    EXPECT_TRUE(WaitFor([&] { return notice->isVisible() && !notice->Animating(); }));
  }
  void TearDown() override {
    // Restores the real cursor lookup that the link-colour test replaces.
    TNewVer::CursorPosition() = [] { return QCursor::pos(); };
    FreshCheckState();
  }
  template <class T>
  T* Find(const char* name) {
    return notice->findChild<T*>(QString::fromLatin1(name));
  }
  TNewVer* notice = nullptr;
};

TEST_F(Notice, ShrinksAwayWhenTheCountdownEnds) {
  for (int i = 0; i < 10; ++i)
    notice->TimerCloseTimer();
  EXPECT_TRUE(notice->isVisible());
  // With the countdown at 11, this tick ends it and the shrink animation begins.
  notice->TimerCloseTimer();  // the eleventh second
  EXPECT_TRUE(notice->Animating());
  EXPECT_TRUE(WaitFor([&] { return !notice->isVisible(); }));
  // The pointer still holds the notice: it is hidden, not destroyed.
  EXPECT_FALSE(NewVer.isNull());  // hidden, not destroyed
}

TEST_F(Notice, ClosedEarlyItStaysHidden) {
  Find<QPushButton>("Button1")->click();
  EXPECT_FALSE(notice->isVisible());
  // The ticks that would have ended the countdown do not show an early-closed notice again.
  for (int i = 0; i < 11; ++i)
    notice->TimerCloseTimer();
  // Leaves time for any animation the ticks might have started.
  RunFor(300);
  EXPECT_FALSE(notice->isVisible());
}

TEST_F(Notice, AClickOpensTheDownloadPageOrTheMakersHomePage) {
  ShellRecorder shell;
  // Opens the download URL from the check state and hides the notice.
  notice->Label2Click();
  EXPECT_EQ(shell.pages, QStringList{"https://downloads.example/foldwatch"});
  EXPECT_FALSE(notice->isVisible());
  struct Case {
    const char16_t* url;
    const char* opened;
  } cases[] = {
      {u"http://downloads.example/x", "http://downloads.example/x"},
      {u"", "https://www.halvern.example/"},
      {u"file:///etc/passwd", "https://www.halvern.example/"},
      {u"C:\\Windows\\notepad.exe", "https://www.halvern.example/"},
      {u"-x https://a", "https://www.halvern.example/"},
      {u"https://", "https://www.halvern.example/"},
  };
  // Only an http or https address with a host passes through; empty text, a file URL, a local
  // path, option-like text and a scheme with no host all fall back to the maker's home page.
  for (const auto& c : cases)
    EXPECT_EQ(TNewVer::DownloadPage(c.url), c.opened) << c.opened;
}

// The version comes from the update check's answer: shown as it is, and a click on the notice
// opens the download page, nothing the text may name.
TEST_F(Notice, AVersionOfMarkupIsShownAsPlainTextAndOnlyTheDownloadPageOpens) {
  const QString version = R"(<a href="file:///nonexistent/run.bat"><b>2.1</b></a>)";
  CheckState().ReportedVersion = version.toStdU16String();
  // The notice reads the version when it is built, so a new one is needed after changing it;
  // deleting the old one first leaves only one notice.
  delete notice;
  notice = new TNewVer(nullptr);
  NewVer = notice;
  ASSERT_TRUE(WaitFor([&] { return notice->isVisible() && !notice->Animating(); }));
  test::OpenedLinks opened;
  for (const char* name : {"Label1", "Label2"})
    EXPECT_EQ(Find<QLabel>(name)->textFormat(), Qt::PlainText) << name;
  auto* label = Find<QLabel>("Label2");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
            "Click to download Foldwatch " + version);
  const QPoint middle = label->mapToGlobal(label->rect().center());
  // A real press and release on the link label, as a user would do it, rather than calling the
  // click handler.
  Mouse(label, QEvent::MouseButtonPress, middle, Qt::LeftButton);
  Mouse(label, QEvent::MouseButtonRelease, middle, Qt::LeftButton);
  // Only the download URL from the check state opens; the link written inside the version text
  // opens nothing.
  EXPECT_EQ(opened.links, QStringList{"https://downloads.example/foldwatch"});
}

TEST_F(Notice, TheLinkTakesTheHighlightColourUnderTheMouse) {
  auto* label = Find<QLabel>("Label2");
  QPoint cursor = label->mapToGlobal(label->rect().center());
  // The lambda captures `cursor` by reference, so moving it below changes what the next timer tick
  // sees.
  TNewVer::CursorPosition() = [&cursor] { return cursor; };
  // Each tick of this timer asks where the cursor is and recolours the link to match.
  notice->TimerLinkTimer();
  // The Active group is compared because the notice itself is never active.
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            notice->palette().color(QPalette::Active, QPalette::Highlight));
  // The notice never becomes the active window: the link stays readable on it all the same.
  EXPECT_NE(label->palette().color(QPalette::WindowText),
            notice->palette().color(QPalette::Window));
  // A point 20 pixels left of and above the label's top-left corner, outside the label.
  cursor = label->mapToGlobal(QPoint(-20, -20));
  notice->TimerLinkTimer();
  // Away from the link, it takes the notice's ordinary text colour again.
  EXPECT_EQ(label->palette().color(QPalette::WindowText),
            notice->palette().color(QPalette::WindowText));
}

TEST_F(Notice, DraggedByItsPictureHeadingBorderAndCloseStrip) {
  // A left-button drag from any of these moves the notice by exactly the drag distance.
  for (const char* name : {"Image1", "Label1", "Panel1", "Panel3"}) {
    EXPECT_EQ(DragBy(notice, Find<QWidget>(name), QPoint(-30, 20)), QPoint(-30, 20)) << name;
  }
  // The middle button drags too, but the right button does not.
  EXPECT_EQ(DragBy(notice, Find<QWidget>("Image1"), QPoint(-30, 20), Qt::MiddleButton),
            QPoint(-30, 20));
  EXPECT_EQ(DragBy(notice, Find<QWidget>("Image1"), QPoint(-30, 20), Qt::RightButton),
            QPoint(0, 0));
  // Label2 is the link, so pressing on it does not start a drag.
  EXPECT_EQ(DragBy(notice, Find<QWidget>("Label2"), QPoint(-30, 20)), QPoint(0, 0));
  // The free area of Panel2, under the heading.
  auto* panel2 = Find<QWidget>("Panel2");
  // One pixel in and 20 down inside Panel2: panel area that none of the draggable children covers.
  const QPoint p = panel2->mapToGlobal(QPoint(1, 20));
  const QPoint before = notice->pos();
  Mouse(panel2, QEvent::MouseButtonPress, p, Qt::LeftButton);
  Mouse(panel2, QEvent::MouseMove, p + QPoint(25, 25), Qt::LeftButton);
  Mouse(panel2, QEvent::MouseButtonRelease, p + QPoint(25, 25), Qt::LeftButton);
  // Dragging there leaves the notice where it was.
  EXPECT_EQ(notice->pos(), before);
}

// The feedback window against the scenario servers.
class Feedback : public testing::Test {
 protected:
  void Open(const char* scenario) {
    InitIdentity();
    // Each test picks the server answer by scenario; the unique_ptr destroys the form when the
    // test ends.
    form = std::make_unique<TFeedbackForm>(test::ScenarioHost(scenario));
    form->show();
  }
  template <class T>
  T* Find(const char* name) {
    return form->findChild<T*>(QString::fromLatin1(name));
  }
  std::unique_ptr<TFeedbackForm> form;
};

TEST_F(Feedback, StartsEmptyWithItsTextsAndLimits) {
  Open("ok");
  EXPECT_EQ(form->windowTitle(), "Foldwatch feedback");
  EXPECT_EQ(form->size(), QSize(525, 326));
  EXPECT_EQ(Find<QLabel>("Label1")->text(), "We would really appreciate your feedback.");
  EXPECT_EQ(Find<QLabel>("Label2")->text(), "What did you like or dislike?");
  EXPECT_EQ(Find<QLabel>("Label3")->text(), "Include my e-mail:");
  EXPECT_EQ(Find<TChoicePanel>("Panel4")->Caption(), "I like it!");
  EXPECT_EQ(Find<TChoicePanel>("Panel5")->Caption(), "I dislike it!");
  EXPECT_FALSE(Find<TChoicePanel>("Panel4")->Selected());
  EXPECT_FALSE(Find<TChoicePanel>("Panel5")->Selected());
  EXPECT_EQ(Find<QLineEdit>("Edit1")->maxLength(), 100);
  auto* send = Find<QPushButton>("BitBtn1");
  EXPECT_EQ(send->text(), "Send");
  // Send is neither the default nor an auto-default button, so Enter is not routed to it by the
  // dialog.
  EXPECT_FALSE(send->isDefault());
  EXPECT_FALSE(send->autoDefault());
  EXPECT_FALSE(send->icon().isNull());
  // Tab order: the message, the address, Send.
  auto nextStop = [](QWidget* w) {
    // Walks the focus chain, skipping widgets that take no Tab focus or are disabled, such as
    // labels and panels.
    do {
      w = w->nextInFocusChain();
    } while (!(w->focusPolicy() & Qt::TabFocus) || !w->isEnabled());
    return w;
  };
  EXPECT_EQ(nextStop(Find<QWidget>("Memo1")), Find<QWidget>("Edit1"));
  EXPECT_EQ(nextStop(Find<QWidget>("Edit1")), Find<QWidget>("BitBtn1"));
  auto* memo = Find<QPlainTextEdit>("Memo1");
  // 10 050 characters are cut to the 10 000 the memo allows.
  memo->setPlainText(QString(10050, 'x'));
  EXPECT_EQ(memo->toPlainText().size(), 10000);
}

TEST_F(Feedback, OneChoiceAtATimeAndNeverNeither) {
  Open("ok");
  auto* like = Find<TChoicePanel>("Panel4");
  auto* dislike = Find<TChoicePanel>("Panel5");
  form->Image1Click();
  EXPECT_TRUE(like->Selected());
  // The selected panel takes the application's highlight colour as its background.
  EXPECT_EQ(like->palette().color(QPalette::Window),
            QApplication::palette().color(QPalette::Highlight));
  form->Image2Click();
  EXPECT_FALSE(like->Selected());
  EXPECT_TRUE(dislike->Selected());
  // Clicking the selected face again keeps it selected, so neither panel ends up unselected.
  form->Image2Click();
  EXPECT_TRUE(dislike->Selected());
  // A real click on the face selects its panel too.
  auto* face = Find<QWidget>("Image1");
  const QPoint p = face->mapToGlobal(face->rect().center());
  // Real events on the face picture, not the handler called directly.
  Mouse(face, QEvent::MouseButtonPress, p, Qt::LeftButton);
  Mouse(face, QEvent::MouseButtonRelease, p, Qt::LeftButton);
  EXPECT_TRUE(like->Selected());
  EXPECT_FALSE(dislike->Selected());
}

TEST_F(Feedback, AnEmptyMessageOrABadAddressSendsNothing) {
  Open("ok");
  // Text made only of spaces, tabs and line breaks counts as empty.
  Find<QPlainTextEdit>("Memo1")->setPlainText(" \n \t\n");
  // The watch lasts 1.5 s and the run lasts 1.6 s, so a box that appeared would have been
  // recorded.
  auto none = WhenBoxAppears({}, 1500);
  Find<QPushButton>("BitBtn1")->click();
  RunFor(1600);
  EXPECT_FALSE(none->seen);
  EXPECT_FALSE(form->Sending());
  EXPECT_TRUE(form->isVisible());

  Find<QPlainTextEdit>("Memo1")->setPlainText("Nice");
  // An address with a non-ASCII letter before the @ is rejected.
  Find<QLineEdit>("Edit1")->setText("jörg@example.com");
  auto box = WhenBoxAppears();
  Find<QPushButton>("BitBtn1")->click();
  // The box is already recorded when click() returns, so the address is checked before anything is
  // sent.
  EXPECT_TRUE(box->seen);
  EXPECT_EQ(box->title, "Failure");
  EXPECT_EQ(box->text, "Invalid e-mail address!");
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  EXPECT_FALSE(form->Sending());
}

TEST_F(Feedback, DeliveredTheThankYouBoxClosesTheWindow) {
  Open("ok");
  form->Image1Click();
  Find<QPlainTextEdit>("Memo1")->setPlainText("Works well.");
  // Spaces around the address do not make it invalid; the send goes ahead.
  Find<QLineEdit>("Edit1")->setText(" me@example.com ");
  Find<QPushButton>("BitBtn1")->click();
  // The window stays responsive: busy cursor, Send off, no closing meanwhile.
  EXPECT_TRUE(form->Sending());
  EXPECT_FALSE(Find<QPushButton>("BitBtn1")->isEnabled());
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Closing is refused while a send is in progress.
  form->reject();
  EXPECT_TRUE(form->isVisible());
  // The thank-you box appears only once the server has answered, after the window has already been
  // seen to stay open.
  auto box = WhenBoxAppears();
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_EQ(box->title, "Success");
  EXPECT_EQ(box->text, "Your feedback is received.\n\nThank you!");
  EXPECT_EQ(box->icon, QMessageBox::Information);
  EXPECT_TRUE(WaitFor([&] { return !form->isVisible(); }));
  // The thank-you box is followed by the window closing as accepted.
  EXPECT_EQ(form->result(), QDialog::Accepted);
  // The busy cursor is removed again once sending ends.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(Feedback, NotDeliveredEverythingStaysForAnotherTry) {
  // This scenario's answer counts as not delivered.
  Open("lowerok");
  Find<QPlainTextEdit>("Memo1")->setPlainText("Please add X.");
  Find<QLineEdit>("Edit1")->setText("me@example.com");
  auto box = WhenBoxAppears();
  Find<QPushButton>("BitBtn1")->click();
  ASSERT_TRUE(WaitFor([&] { return box->seen; }));
  EXPECT_EQ(box->title, "Failure");
  EXPECT_EQ(
      box->text,
      "Something went wrong. Your feedback could not be delivered.\n\nPlease try again later.");
  EXPECT_TRUE(WaitFor([&] { return !form->Sending(); }));
  EXPECT_TRUE(form->isVisible());
  // A failed send keeps the message and the address, and Send comes back on, so the user can try
  // again.
  EXPECT_EQ(Find<QPlainTextEdit>("Memo1")->toPlainText(), "Please add X.");
  EXPECT_EQ(Find<QLineEdit>("Edit1")->text(), "me@example.com");
  EXPECT_TRUE(Find<QPushButton>("BitBtn1")->isEnabled());
}

TEST_F(Feedback, EscapeClosesTheWindow) {
  Open("ok");
  auto* memo = Find<QPlainTextEdit>("Memo1");
  memo->setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape pressed in the memo reaches the dialog and closes it as rejected.
  QApplication::sendEvent(memo, &escape);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form->result(), QDialog::Rejected);
}

// The about window.
class About : public testing::Test {
 protected:
  void SetUp() override {
    InitIdentity();
    box = std::make_unique<TAboutBox>();
    box->show();
  }
  void TearDown() override {
    // Restores the real clock and the default licence folder, which some tests replace.
    TAboutBox::TickCount() = saved_;
    TAboutBox::LicenseFolder().clear();
  }
  template <class T>
  T* Find(const char* name) {
    return box->findChild<T*>(QString::fromLatin1(name));
  }
  void DoubleClick(QWidget* w) {
    const QPoint p = w->mapToGlobal(w->rect().center());
    // A double click at the widget's centre, carrying both local and screen positions.
    QMouseEvent event(QEvent::MouseButtonDblClick, w->mapFromGlobal(p), QPointF(p), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
  }
  std::unique_ptr<TAboutBox> box;
  // Initialised when the fixture is built, before SetUp, so it holds the clock as it was before
  // the test.
  std::function<std::uint64_t()> saved_ = TAboutBox::TickCount();
};

TEST_F(About, NamesTheProductAndItsVersion) {
  EXPECT_EQ(box->windowTitle(), "About Foldwatch");
  EXPECT_EQ(box->size(), QSize(446, 374));
  EXPECT_EQ(Find<QLabel>("Label2")->text(), "Foldwatch 2.0");
  EXPECT_EQ(Find<QPushButton>("BitBtn1")->text(), "OK");
  EXPECT_EQ(Find<QPushButton>("BitBtn2")->text(), "Info");
  EXPECT_EQ(Find<QLabel>("Label5")->text(), "www.halvern.example");
  EXPECT_EQ(Find<QLabel>("Label5")->toolTip(), "https://www.halvern.example/");
  QStringList items;
  for (QAction* a : box->PopupMenu1->actions())
    items << a->text();
  EXPECT_EQ(items, (QStringList{"Acknowledgements...", "How to uninstall...", "License..."}));
  // 48 is the panel's home x, which it returns to after the hidden picture closes.
  EXPECT_EQ(Find<QWidget>("Panel1")->geometry(), QRect(48, 42, 350, 291));
  EXPECT_TRUE(Find<QWidget>("PanelEgg")->isHidden());
  EXPECT_EQ(Find<QWidget>("PanelEgg")->geometry(), QRect(61, 77, 324, 220));
}

TEST_F(About, LettersFallAroundThePanel) {
  // Two drops for each 8-pixel column of the frame, with integer division; e.g. a frame 450 wide
  // gives 450 / 8 = 56 columns and 112 drops.
  EXPECT_EQ(box->Rain().RainDropCount(), 2 * (box->frameGeometry().width() / 8));
  // Five ticks give the rain time to draw some cells.
  ASSERT_TRUE(WaitFor([&] { return box->Rain().RainTick() >= 5; }));
  int drawn = 0;
  for (int c = 0; c < box->Rain().MatrixWidth(); ++c) {
    for (int r = 0; r < box->Rain().MatrixHeight(); ++r) {
      const char16_t ch = box->CellAt(c, r);
      // An empty cell is 0; a drawn cell holds one of only three letters.
      EXPECT_TRUE(ch == 0 || ch == u'q' || ch == u'v' || ch == u'x');
      drawn += ch != 0;
    }
  }
  EXPECT_GT(drawn, 0);
}

TEST_F(About, TheHiddenPictureSlidesOutOnceAndBack) {
  auto* panel = Find<QWidget>("Panel1");
  auto* egg = Find<QWidget>("PanelEgg");
  // The picture is still hidden, so this double click does nothing.
  DoubleClick(Find<QWidget>("ImageEgg"));  // hidden: nothing
  DoubleClick(Find<QWidget>("Image1"));
  EXPECT_TRUE(box->Slide().Running());
  EXPECT_TRUE(egg->isVisible());
  // While the slide runs, another double click neither restarts it nor closes the picture.
  DoubleClick(Find<QWidget>("Image1"));    // a second slide does not start
  DoubleClick(Find<QWidget>("ImageEgg"));  // and the picture cannot be closed meanwhile
  EXPECT_TRUE(egg->isVisible());
  // The slide moves 5 pixels every 5 ms while the rain is drawn: seconds under a sanitizer on a
  // busy machine.
  ASSERT_TRUE(WaitFor([&] { return !box->Slide().Running(); }, 45000));
  // At the end of the slide the panel sits past the box's right edge.
  EXPECT_GT(panel->x(), box->width());
  DoubleClick(Find<QWidget>("ImageEgg"));
  EXPECT_FALSE(egg->isVisible());
  // Closing the picture puts the panel back at its home x of 48.
  EXPECT_EQ(panel->x(), 48);
}

TEST_F(About, AClickOnInfoThatClosedItsMenuDoesNotReopenIt) {
  // A fake clock at 1000, moved by hand below, so the click timing does not depend on the machine.
  std::uint64_t now = 1000;
  TAboutBox::TickCount() = [&now] { return now; };
  int opened = 0;
  // Closes every menu that opens, counting them.
  QTimer closer;
  closer.setInterval(5);
  // The menu runs its own event loop inside click(), so this timer, firing every 5 ms, is what
  // closes it and lets click() return.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (QWidget* popup = QApplication::activePopupWidget()) {
      ++opened;
      popup->close();
    }
  });
  closer.start();
  auto* info = Find<QPushButton>("BitBtn2");
  info->click();
  EXPECT_EQ(opened, 1);
  // 50 ticks after the first click, this one is taken as the click that closed the menu, and no
  // menu opens.
  now += 50;  // the click that closed the menu
  info->click();
  EXPECT_EQ(opened, 1);
  // 100 ticks after the first click, the click counts as new and the menu opens again.
  now += 50;
  info->click();
  EXPECT_EQ(opened, 2);
}

TEST_F(About, LinksOpenTheMakersPagesAndTheLicense) {
  ShellRecorder shell;
  box->Label5Click();
  box->Credits1Click();
  box->Howtouninstall1Click();
  // The three page links are recorded in the order they were clicked.
  EXPECT_EQ(shell.pages,
            (QStringList{"https://www.halvern.example/",
                         "https://www.halvern.example/blog/credits-and-acknowledgements/",
                         "https://www.halvern.example/blog/how-to-uninstall-halvern-software/"}));
  test::TempTree tree;
  // A folder name with a space in it, so the path is handed on in one piece.
  tree.MakeDir("with spaces");
  tree.Write("with spaces/license.txt", "License");
  TAboutBox::LicenseFolder() = tree.RootText(true) + test::Rel("with spaces");
  box->LicensePrivacyPolicy1Click();
  ASSERT_EQ(shell.files.size(), 1);
  // Only the file's path is recorded, ending with the folder and file name.
  EXPECT_TRUE(shell.files[0].endsWith(Q(test::Rel("with spaces/license.txt"))));

  // The root holds no license.txt, so the error box is shown instead.
  TAboutBox::LicenseFolder() = tree.RootText(true);
  auto missing = WhenBoxAppears();
  box->LicensePrivacyPolicy1Click();
  EXPECT_EQ(missing->title, "License");
  EXPECT_EQ(missing->text, "File not found!");
  EXPECT_EQ(missing->icon, QMessageBox::Critical);
  // The error path opens nothing: the list still holds only the first file.
  EXPECT_EQ(shell.files.size(), 1);
}

TEST_F(About, DraggedWithTheLeftButtonOnly) {
  EXPECT_EQ(DragBy(box.get(), Find<QWidget>("Image2"), QPoint(40, 25)), QPoint(40, 25));
  EXPECT_EQ(DragBy(box.get(), Find<QWidget>("Label2"), QPoint(-10, 5)), QPoint(-10, 5));
  // Dragging with the right button does not move the window.
  EXPECT_EQ(DragBy(box.get(), Find<QWidget>("Image2"), QPoint(40, 25), Qt::RightButton),
            QPoint(0, 0));
}

TEST_F(About, EscapeOnAButtonCloses) {
  auto* ok = Find<QPushButton>("BitBtn1");
  ok->setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Escape pressed while a button has the focus closes the box.
  QApplication::sendEvent(ok, &escape);
  EXPECT_FALSE(box->isVisible());
}

TEST(Pictures, DrawnForTheScreensDensity) {
  for (qreal dpr : {1.0, 2.0}) {
    const QPixmap logo = PicturePixmap(TPicture::MakerLogo, QSize(344, 105), dpr);
    // The pixel size scales with density: at 2.0 the logo is 688 by 210.
    EXPECT_EQ(logo.size(), QSize(qRound(344 * dpr), qRound(105 * dpr)));
    EXPECT_EQ(logo.devicePixelRatio(), dpr);
    const QImage cat = PicturePixmap(TPicture::Cat, QSize(320, 214), dpr).toImage();
    EXPECT_EQ(cat.size(), QSize(qRound(320 * dpr), qRound(214 * dpr)));
    // A pixel a third of the way down the centre differs from the corner pixel, so something was
    // drawn.
    EXPECT_NE(cat.pixel(cat.width() / 2, cat.height() / 3), cat.pixel(2, 2));  // something drawn
  }
}

// The program's icon has a drawing of its own for 16 pixels, in flat colours that stay apart
// at that size; 17 pixels and up, and 16 on a screen of twice the density, get the full one.
// The notification area shows the same icon.
TEST(Pictures, TheProgramIconHasADrawingOfItsOwnFor16Pixels) {
  const auto colours = [](const QPixmap& pixmap) {
    // Converted to one format so pixels from any source compare as the same QRgb values.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x)
        seen.insert(image.pixel(x, y));
    }
    return seen.size();
  };
  const QIcon icon = ProgramIcon();
  EXPECT_TRUE(icon.availableSizes().contains(QSize(16, 16)));
  // The 16-pixel drawing uses at most 12 colours.
  EXPECT_LE(colours(icon.pixmap(QSize(16, 16), 1.0)), 12);
  // At twice the density, 16 pixels already get the full drawing with many colours.
  EXPECT_GT(colours(PicturePixmap(TPicture::ProgramIcon, QSize(16, 16), 2.0)), 40);
  EXPECT_GT(colours(PicturePixmap(TPicture::ProgramIcon, QSize(22, 22), 1.0)), 40);

  // The main window is built inside a settings sandbox.
  test::SettingsSandbox sandbox;
  TAppForm form;
  const auto* tray = form.findChild<QSystemTrayIcon*>("TrayIcon1");
  ASSERT_NE(tray, nullptr);
  // The notification-area icon also carries the 16-pixel size.
  EXPECT_TRUE(tray->icon().availableSizes().contains(QSize(16, 16)));
}

}  // namespace
}  // namespace fw
