// The worker's system part on Linux: the source (inotify's TInotifyWatcher, or fanotify's
// TFanotifySource when asked for and permitted, or for auto when the tree is large) and the wait
// on its descriptor together with the abort event, so that an abort is seen at once whatever the
// worker is doing.
#include <poll.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <string>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "watch/change_source.h"
#include "watch/dir_watch_thread.h"
#include "watch/fanotify_source.h"
#include "watch/inotify_watcher.h"

namespace fw {

namespace {

// Why fanotify cannot watch, and what watches instead.
std::u16string FanotifyRefusedText(int code) {
  if (code == EPERM) {
    return u"fanotify is not permitted: a file system mark needs the capability CAP_SYS_ADMIN. "
           u"Run as root, or give the user service AmbientCapabilities=CAP_SYS_ADMIN. "
           u"Watching with inotify instead";
  }
  return u"fanotify cannot watch this folder's file system (" + SystemErrorText(code) +
         u"). Watching with inotify instead";
}

// Why auto watches the tree with fanotify: said once, on standard error in foldwatch-cli.
std::u16string HandOverText(const std::string& path, bool atLimit) {
  const std::u16string tree = u"the tree of " + Utf8ToUtf16(path);
  if (atLimit) {
    return tree +
           u" needs more inotify watches than are left (fs.inotify.max_user_watches): "
           u"watching it with fanotify";
  }
  return tree + u" has more than " +
         IntToU16Grouped(static_cast<long long>(AutoFanotifyAboveFolders())) +
         u" folders: watching it with fanotify";
}

// auto: inotify watches the tree, unless its first scan finds the tree large (more folders than
// AutoFanotifyAboveFolders, or the watch limit met); fanotify then takes over where this process
// may use it (the same attempt as --backend fanotify: the source is made, and a refusal is no
// hand-over). Nothing is counted before watching.
void HandLargeTreesToFanotify(TInotifyWatcher& watcher, const std::string& path, bool subtree,
                              std::uint32_t filter, std::size_t capacity, TChangeSink& sink) {
  if (!subtree) return;
  watcher.HandOverAbove(
      AutoFanotifyAboveFolders(), [=, &sink](bool atLimit) -> std::unique_ptr<TChangeSource> {
        try {
          auto source = std::make_unique<TFanotifySource>(path, subtree, filter, capacity, sink);
          sink.ReportNote(HandOverText(path, atLimit));
          return source;
        } catch (const EOSError&) {
          return nullptr;  // inotify goes on, and says the limit if it meets it
        }
      });
}

}  // namespace

std::unique_ptr<TChangeSource> NewSystemSource(const std::u16string& directory, bool subtree,
                                               std::uint32_t filter, std::size_t capacity,
                                               TChangeSink& sink, TSourceKind kind) {
  const std::string path = Utf16ToUtf8(directory);
  if (kind == TSourceKind::Fanotify) {
    try {
      return std::make_unique<TFanotifySource>(path, subtree, filter, capacity, sink);
    } catch (const EOSError& e) {
      // A folder that cannot be found or opened is said by the inotify source below.
      const int code = e.ErrorCode();
      if (code != ENOENT && code != ENOTDIR && code != EACCES && code != ELOOP &&
          code != ENAMETOOLONG) {
        sink.ReportError(FanotifyRefusedText(code), code);
      }
    }
  }
  try {
    auto watcher = std::make_unique<TInotifyWatcher>(path, subtree, filter, capacity, sink);
    if (kind == TSourceKind::Auto)
      HandLargeTreesToFanotify(*watcher, path, subtree, filter, capacity, sink);
    return watcher;
  } catch (const EOSError& e) {
    throw Exception(OpenFolderErrorText(directory, e.ErrorCode(), SystemErrorText(e.ErrorCode())));
  }
}

TSourceWake WaitForSource(std::intptr_t abortHandle, std::intptr_t sourceHandle, int timeoutMs,
                          int pauseUs) {
  const int abortFd = static_cast<int>(abortHandle);
  if (pauseUs > 0) {
    // During a burst, changes gather for a moment before they are read, so that one wake-up of
    // this thread and of the owner carries many of them; each wake-up costs far more than the
    // changes it carries.
    pollfd fd{abortFd, POLLIN, 0};
    const timespec pause{0, static_cast<long>(pauseUs) * 1000};
    for (;;) {
      const int r = ::ppoll(&fd, 1, &pause, nullptr);
      if (r < 0 && errno == EINTR) continue;
      if (r != 0) return TSourceWake::Abort;  // or the wait itself failed
      break;
    }
  }
  // The abort is looked at first, so it wins over events that keep coming.
  pollfd fds[2] = {{abortFd, POLLIN, 0}, {static_cast<int>(sourceHandle), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(fds, 2, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 || (fds[0].revents & POLLIN)) return TSourceWake::Abort;
    return r == 0 ? TSourceWake::Expired : TSourceWake::Ready;
  }
}

}  // namespace fw
