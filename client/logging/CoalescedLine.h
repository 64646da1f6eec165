// CoalescedLine: a warning that can repeat without end (one per request, one
// per message, one per connection) written in full only the first time
// since the last summary; the repeats are counted, and the summary writes
// their number in one line of the line's category:
//
//   <connectivity.ov.c> Dropped a body that came form-encoded: 41 more since the last summary
//
// so that a flood costs a line per summary while every occurrence is either
// written or counted. The summaries of every line come with the engine's
// other coalesced summaries (summariseAll, at each status line); what a line
// has counted when it is destroyed is written then.
//
//   CoalescedLine dropped{"connectivity.ov.c", "Dropped a body that came form-encoded"};
//   if (dropped.admit()) logger.log<TRW_LOG_WARN>("Dropped a body that came form-encoded (...) ...");
//
// Thread safety: admit may be called from any number of threads at once; of
// the calls after a summary exactly one returns true. Lines are made,
// destroyed and summarised under one process-wide lock, which admit never
// takes.
#ifndef VQCLIENT_LOGGING_COALESCEDLINE_H
#define VQCLIENT_LOGGING_COALESCEDLINE_H

#include <atomic>
#include <cstdint>
#include <string>

namespace com::veloq::logging {

class CoalescedLine {
 public:
  // category: where the summary is written (the owner's logger's);
  // summary: the words that lead it, which should begin as the full line
  // does, so that one search finds both.
  CoalescedLine(std::string category, std::string summary);
  ~CoalescedLine();
  CoalescedLine(const CoalescedLine&) = delete;
  CoalescedLine& operator=(const CoalescedLine&) = delete;

  // Counts one occurrence; true when it is the first since the last
  // summary, which the caller writes in full.
  bool admit() { return count_.fetch_add(1, std::memory_order_relaxed) == 0; }
  // Counts one occurrence that is not written in full in this period: its
  // line was written in an earlier one and its cause lasts (an engine that
  // stays away). The summary counts it with the repeats.
  void countUnwritten() { unwritten_.fetch_add(1, std::memory_order_relaxed); }

  // Writes, at WARN, the summary of every line that counted repeats since
  // its last one, and starts every line counting afresh.
  static void summariseAll();

  // Where summaries are written: by default the plug-in log (trw_log_at) in
  // the line's category. A program whose own log is elsewhere (the adapter)
  // names its writer once, before its lines repeat; text is the whole
  // summary line. Null restores the default.
  using SummaryWriter = void (*)(const char* category, const char* text);
  static void setSummaryWriter(SummaryWriter writer);

 private:
  // Writes this line's summary if it has repeats, and starts afresh; under
  // the registry's lock.
  void summarise();

  const std::string category_;
  const std::string summary_;
  std::atomic<uint64_t> count_{0};
  std::atomic<uint64_t> unwritten_{0};
};

}  // namespace com::veloq::logging

#endif
