// ReplayWriter: the writer of the replay log, the record of the input an
// engine received (clock ticks and event batches, in queueing order) from
// which a run can be repeated.
//
// This writer keeps the records in memory, in the order written; the file
// form comes with the replay tool. The engine core holds it in
// ZavuvivivuImplementation::replayWriter while a replay log is kept.
//
//   writer.writeTimetick(contextId, 12.4, true);
//   writer.writeEvents(sourceId, "channel", texts, texts + n);
//
// Thread safety: every operation takes the writer's mutex; records() and
// clear() may be called from any thread.
#ifndef VQENGINE_CORE_REPLAYWRITER_H
#define VQENGINE_CORE_REPLAYWRITER_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class ReplayWriter {
 public:
  // One record: a clock tick (texts empty) or a batch of events.
  struct Record {
    enum Kind { kTimetick, kEvents } kind;
    // The context of a tick, the input source of events.
    uint64_t id;
    double time;
    bool incremental;
    std::string channel;
    std::vector<std::string> texts;
  };

  ReplayWriter() = default;
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  // A clock tick of time queued on the context with id (incremental: a
  // step, else a set-time tick).
  void writeTimetick(uint64_t id, double time, bool incremental);
  // The event texts [first, last) of a batch from source on channel.
  void writeEvents(uint64_t source, const std::string& channel, const char* const* first, const char* const* last);

  // A copy of the records so far, oldest first.
  std::vector<Record> records();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace com::veloq::zavuvivivu

#endif
