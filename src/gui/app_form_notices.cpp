// TAppForm's desktop notifications: Settings > Notify Me Of..., the changes gathered into one
// notification per burst and kind, and a click on one, which brings the window up filtered.
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>

#include "app/settings.h"
#include "gui/app_form.h"
#include "gui/desktop_notifier.h"
#include "gui/shown_changes.h"

namespace fw {

// Builds one checkable item per watch kind, then the single-shot timer and the clock.
// NoteForNotices and ShowDueNotices use both, so this must run before the first change is noted.
void TAppForm::BuildNotifyMenu(QMenu* settings) {
  QMenu* notify = settings->addMenu(QStringLiteral("&Notify Me Of"));
  notify->setObjectName(QStringLiteral("NotifyMeOfMenu1"));
  notify->menuAction()->setObjectName(QStringLiteral("NotifyMeOf1"));
  const struct {
    const char* name;
    const char* caption;
    TWatchAction action;
  } items[] = {
      {"NotifyAdded1", "&Added", waAdded},
      {"NotifyModified1", "&Modified", waModified},
      {"NotifyRemoved1", "R&emoved", waRemoved},
      {"NotifyRenamedOld1", "Renamed&Old", waRenamedOld},
      {"NotifyRenamedNew1", "Renamed&New", waRenamedNew},
  };
  for (const auto& item : items) {
    QAction* check = notify->addAction(QString::fromLatin1(item.caption));
    check->setObjectName(QString::fromLatin1(item.name));
    check->setCheckable(true);
    notifyItems_.emplace_back(check, item.action);
    // Each toggle stores its own key, then rebuilds the whole mask from every item rather than
    // flipping one bit. With only Added and Removed checked, the mask is (1 << waAdded) | (1 <<
    // waRemoved).
    connect(check, &QAction::toggled, this, [this, action = item.action](bool on) {
      StoreSetting(NoticeKey(action), OnOff(on));
      unsigned kinds = 0;
      for (const auto& [other, kind] : notifyItems_) {
        if (other->isChecked()) kinds |= 1U << kind;
      }
      notices_.Choose(kinds);
    });
  }
  // Started by ShowDueNotices for the delay until the next notice is due.
  noticeTimer_ = new QTimer(this);
  noticeTimer_->setSingleShot(true);
  connect(noticeTimer_, &QTimer::timeout, this, [this] { ShowDueNotices(); });
  noticeClock_.start();
}

// A settings.ini without the keys chooses none.
void TAppForm::ApplyNotifySettings() {
  for (const auto& [check, action] : notifyItems_) {
    check->setChecked(Setting(NoticeKey(action), kOff) == kOn);
  }
}

void TAppForm::NoteForNotices(const TChangeRow& row) {
  // Kinds whose bit is not in the chosen mask are dropped before anything is recorded.
  if ((notices_.Chosen() & (1U << row.Action)) == 0) return;
  notices_.SetFolder(Edit1->text());
  notices_.Note(row, isActiveWindow(), noticeClock_.elapsed());
  // Shows due notices at once when no wait is pending; otherwise the note waits for the running
  // timer.
  if (!noticeTimer_->isActive()) ShowDueNotices();
}

void TAppForm::ShowDueNotices() {
  const long long now = noticeClock_.elapsed();
  // Notes gathered while the window is active are dropped, since the window already shows them.
  if (isActiveWindow()) notices_.Forget();
  for (const TNotice& notice : notices_.Due(now)) {
    // The notifier is made lazily, at the first notice actually shown.
    if (!notifier_) {
      notifier_ = TDesktopNotifier::Create(TrayIcon1);
      connect(notifier_.get(), &TDesktopNotifier::Clicked, this,
              [this](TWatchAction action) { Guarded([this, action] { NoticeClicked(action); }); });
    }
    notifier_->Show(notice.action, notice.summary, notice.body);
  }
  if (const auto next = notices_.NextDueMs()) {
    // Overdue times clamp to zero, so they fire at once: next 1200 at now 1500 gives 0.
    noticeTimer_->start(static_cast<int>(std::max(0LL, *next - now)));
  }
}

void TAppForm::NoticeClicked(TWatchAction action) {
  TrayIcon1Click();
  Filter1->setChecked(true);
  // Toggle kinds are bit values, so the clicked action is compared as 1U << action.
  for (const auto& [toggle, kind] : kindToggles_) {
    // Rows of the kind found by rescanning are of the burst too.
    toggle->setChecked(kind == (1U << action) || kind == skRescanned);
  }
}

}  // namespace fw
