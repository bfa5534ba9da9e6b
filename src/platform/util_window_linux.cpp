// Utility windows on Linux: one message queue per owning thread, woken through an eventfd.
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/error.h"
#include "platform/sys_error.h"
#include "platform/text.h"
#include "platform/util_window.h"

namespace fw {
namespace {

struct Window;

struct Posted {
  Window* window;
  TMessage message;
};

struct ThreadQueue {
  int fd = -1;
  std::mutex mutex;
  std::deque<Posted> items;

  ~ThreadQueue() {
    if (fd >= 0) ::close(fd);
  }
  void Wake() const {
    const std::uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  void ClearWake() const {
    std::uint64_t value;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
  }
};

struct Window {
  TWndMethod method;
  std::shared_ptr<ThreadQueue> queue;
};

// Lock order: g_registry_mutex, then a queue's mutex. A poster holds the registry lock until it
// holds the queue lock, so a window removed from the registry has no post in flight, and
// DestroyUtilWindow's sweep of the queue catches every message posted to it.
std::mutex g_registry_mutex;
std::unordered_map<TWindowHandle, std::unique_ptr<Window>> g_windows;
TWindowHandle g_next_handle = 0;

thread_local std::shared_ptr<ThreadQueue> t_queue;

ThreadQueue& CurrentQueue() {
  if (!t_queue) {
    auto queue = std::make_shared<ThreadQueue>();
    queue->fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (queue->fd < 0) {
      const int code = errno;
      throw Exception(u"Unable to create TSWin32 hidden window. " + SystemErrorText(code));
    }
    t_queue = std::move(queue);
  }
  return *t_queue;
}

}  // namespace

TWindowHandle CreateUtilWindow(TWndMethod method) {
  CurrentQueue();
  auto window = std::make_unique<Window>();
  window->method = method;
  window->queue = t_queue;
  std::lock_guard lock(g_registry_mutex);
  const TWindowHandle handle = ++g_next_handle;
  g_windows.emplace(handle, std::move(window));
  return handle;
}

void DestroyUtilWindow(TWindowHandle handle, TDiscardProc discard) {
  if (handle == 0) return;
  std::unique_ptr<Window> window;
  {
    std::lock_guard lock(g_registry_mutex);
    auto it = g_windows.find(handle);
    if (it == g_windows.end()) return;
    window = std::move(it->second);
    g_windows.erase(it);
  }
  std::deque<Posted> dropped;
  {
    std::lock_guard lock(window->queue->mutex);
    auto& items = window->queue->items;
    std::deque<Posted> kept;
    for (auto& item : items)
      (item.window == window.get() ? dropped : kept).push_back(item);
    items.swap(kept);
  }
  if (discard != nullptr) {
    for (const auto& item : dropped)
      discard(item.message);
  }
}

std::size_t PostUtilMessages(TWindowHandle handle, const TMessage* messages, std::size_t count) {
  if (count == 0) return 0;
  std::shared_ptr<ThreadQueue> queue;
  bool wake;
  {
    std::unique_lock registry(g_registry_mutex);
    auto it = g_windows.find(handle);
    if (it == g_windows.end()) return 0;
    Window* window = it->second.get();
    queue = window->queue;
    std::lock_guard lock(queue->mutex);
    registry.unlock();
    // The owner is woken only when the queue was empty: it delivers all that waits per wake-up.
    wake = queue->items.empty();
    for (std::size_t i = 0; i < count; ++i)
      queue->items.push_back({window, messages[i]});
  }
  if (wake) queue->Wake();
  return count;
}

bool PostUtilMessage(TWindowHandle handle, std::uint32_t msg, std::uintptr_t wParam,
                     std::intptr_t lParam) {
  const TMessage message{msg, wParam, lParam, 0};
  return PostUtilMessages(handle, &message, 1) == 1;
}

std::intptr_t DefaultUtilWindowResult(TWindowHandle, const TMessage&) {
  return 0;
}

int UtilWindowCount() {
  std::lock_guard lock(g_registry_mutex);
  return static_cast<int>(g_windows.size());
}

int UtilMessageWaitHandle() {
  return CurrentQueue().fd;
}

std::size_t DispatchUtilMessages(int budgetMs) {
  if (!t_queue) return 0;
  std::shared_ptr<ThreadQueue> queue = t_queue;
  queue->ClearWake();
  std::size_t delivered = 0;
  bool rewoken = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
  for (;;) {
    // The time is looked at every 64 messages: a message costs microseconds.
    if (budgetMs >= 0 && (delivered & 63) == 63 && std::chrono::steady_clock::now() >= deadline) {
      std::lock_guard lock(queue->mutex);
      if (!rewoken && !queue->items.empty()) queue->Wake();
      break;
    }
    Posted item;
    {
      std::lock_guard lock(queue->mutex);
      if (queue->items.empty()) break;
      item = queue->items.front();
      queue->items.pop_front();
      // A delivered message may run a modal loop; wake it, so that it delivers the rest.
      if (!rewoken && !queue->items.empty()) {
        queue->Wake();
        rewoken = true;
      }
    }
    // Windows are destroyed on this thread only, and their messages leave the queue with them,
    // so the window of a message taken from the queue is alive here.
    item.window->method.Code(item.window->method.Data, item.message);
    ++delivered;
  }
  return delivered;
}

}  // namespace fw
