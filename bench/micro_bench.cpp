// Micro benchmarks of the engine's hot paths: the queue, the change-entry decoder and writer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/text.h"
#include "watch/notify_buffer.h"
#include "watch/thread_safe_queue.h"

namespace fw {
namespace {

void BM_QueueEnqueueDequeue(benchmark::State& state) {
  // The capacity is 5000. The benchmark argument, named pool, passes true for 1 and false for 0 as
  // the second constructor argument.
  TThreadSafeQueue<void*> q(5000, state.range(0) != 0);
  void* v = nullptr;
  for (auto _ : state) {
    // One item goes in and out per iteration, so the queue never holds more than one.
    q.Enqueue(&v);
    q.Dequeue(v);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QueueEnqueueDequeue)->Arg(1)->Arg(0)->ArgName("pool");

void BM_QueueBurst5000(benchmark::State& state) {
  TThreadSafeQueue<void*> q(5000, true);
  void* v = nullptr;
  for (auto _ : state) {
    // Fills to 5000, the capacity, then drains until Dequeue reports empty.
    for (int i = 0; i < 5000; ++i)
      q.Enqueue(&v);
    while (q.Dequeue(v)) {
    }
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_QueueBurst5000);

// A full default buffer (17,024 bytes) of names like those of a burst.
std::vector<unsigned char> FullBuffer(std::size_t& used, std::size_t& entries) {
  // Appends names from d0123\f100000 upward, with a backslash separator, until Append refuses one.
  // used is the number of bytes written.
  std::vector<unsigned char> buffer(17024);
  TNotifyEntryWriter w(buffer.data(), buffer.size());
  entries = 0;
  while (w.Append(kFileActionAdded, u"d0123\\f" + AsciiToUtf16(std::to_string(100000 + entries)))) {
    ++entries;
  }
  used = w.Size();
  return buffer;
}

void BM_DecodeFullBuffer(benchmark::State& state) {
  std::size_t used, entries;
  auto buffer = FullBuffer(used, entries);
  TChangeBatch batch;
  for (auto _ : state) {
    // Cleared each iteration so the batch holds only one decode.
    batch.Clear();
    DecodeNotifyBuffer(buffer.data(), used, batch);
    benchmark::DoNotOptimize(batch);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long>(entries));
}
BENCHMARK(BM_DecodeFullBuffer);

void BM_WriteEntries(benchmark::State& state) {
  std::vector<unsigned char> buffer(17024);
  const std::u16string name = u"d0123/f100000";
  long n = 0;
  for (auto _ : state) {
    // A fresh writer fills the buffer from the start each iteration. n counts entries over all
    // iterations.
    TNotifyEntryWriter w(buffer.data(), buffer.size());
    while (w.Append(kFileActionAdded, name))
      ++n;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_WriteEntries);

void BM_Utf8NameToUtf16(benchmark::State& state) {
  const std::string name = "some-folder/report-2024-05-01.txt";
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    AppendUtf8AsUtf16(name, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Bytes counted are the UTF-8 input length per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<long>(name.size()));
}
BENCHMARK(BM_Utf8NameToUtf16);

}  // namespace
}  // namespace fw
