// Desktop notifications of the kinds of change the user chose (Settings > Notify Me Of...).
//
// TNoticeGatherer decides when a notification is due and what it says; the platform's notifier
// (desktop_notifier.h) shows it. A burst of changes of one kind becomes one notification ("37
// files added in inbox"), sent once no change of the kind came for a moment, and never sooner
// than a few seconds after the kind's last one. Nothing is gathered while the window is active:
// the user sees the list. Times are milliseconds on any steady clock the caller keeps.
#pragma once

#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "app/change_handler.h"
#include "watch/notify_record.h"

namespace fw {

inline constexpr int kNoticeKinds = 5;  // one per TWatchAction

// One notification: the kind it tells of, and its texts (plain text, never markup).
struct TNotice {
  TWatchAction action = waAdded;
  QString summary;
  QString body;
};

// A notification's timing: `quietMs` without a change of the kind ends a burst; a burst is cut
// after `holdMs` all the same; `gapMs` at least between two notifications of one kind.
struct TNoticeTimes {
  long long quietMs = 1000;
  long long holdMs = 5000;
  long long gapMs = 5000;
};

class TNoticeGatherer {
 public:
  explicit TNoticeGatherer(TNoticeTimes times = {}) : times_(times) {}

  // The kinds chosen, one bit per action (1 << action); none at first.
  void Choose(unsigned kinds);
  unsigned Chosen() const { return chosen_; }
  // The watched folder, as its text: its last name goes into the notifications.
  void SetFolder(const QString& folderText) { folder_ = folderText; }

  // A change listed at `nowMs`. While the window is active it is not gathered.
  void Note(const TChangeRow& row, bool windowActive, long long nowMs);
  // The window became active: what was gathered is seen in the list, and not told.
  void Forget();
  // The notifications due at `nowMs`, by kind.
  std::vector<TNotice> Due(long long nowMs);
  // When the next one falls due; none while nothing is gathered.
  std::optional<long long> NextDueMs() const;

  // The texts of a burst: `count` changes of `action`, `folders` of them folders (the others
  // files or not known), the first of them named `firstName` (relative to the folder).
  static TNotice Text(TWatchAction action, int count, int folders, const QString& firstName,
                      const QString& folderName);
  // The last name of a folder's text ("/home/me/inbox/" gives "inbox"; a root stays whole).
  static QString FolderName(const QString& folderText);

 private:
  struct TBurst {
    int count = 0;
    int folders = 0;
    QString name;  // of the first change, relative to the folder
    long long firstMs = 0;
    long long lastMs = 0;
    std::optional<long long> sentMs;
  };
  long long DueAt(const TBurst& burst) const;
  QString RelativeName(const QString& fullPath) const;

  TNoticeTimes times_;
  unsigned chosen_ = 0;
  QString folder_;
  std::array<TBurst, kNoticeKinds> bursts_{};
};

// The key of settings.ini that keeps whether a kind is chosen ("ON" when it is).
const char16_t* NoticeKey(TWatchAction action);

}  // namespace fw
