// CoalescedLineSet: coalesced lines (CoalescedLine) of kinds that are known
// only at run time - a failed call's operation and reason, say - each kind
// getting a line of its own on its first occurrence. The first occurrence
// of a kind since the last summary is written in full by the caller; the
// repeats are counted in the summary lines, one per kind:
//
//   <plugins.P> Failed to write: Connection refused: 41 more since the last summary
//
// The set is bounded: past capacity kinds, every further kind shares one
// line (whose summary counts them together), so that a flood of distinct
// texts grows neither memory nor the log without end. The lines are
// summarised with every other coalesced line (CoalescedLine::summariseAll);
// what they have counted when the set is destroyed is written then.
//
//   CoalescedLineSet failures{"plugins.P", 32, "Failed calls of further kinds"};
//   if (failures.admit("Failed to write: " + reason)) logger.log<TRW_LOG_ERROR>("Failed to write: %s", trace);
//
// Thread safety: admit may be called from any number of threads at once;
// it takes the set's own lock while it looks the kind up (and makes its
// line), which summaries never take.
#ifndef VQCLIENT_LOGGING_COALESCEDLINESET_H
#define VQCLIENT_LOGGING_COALESCEDLINESET_H

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "logging/CoalescedLine.h"

namespace com::veloq::logging {

class CoalescedLineSet {
 public:
  // category: where the summaries are written; capacity: the most kinds
  // that get a line of their own; overflowSummary: the words that lead the
  // summary of the line the further kinds share.
  CoalescedLineSet(std::string category, size_t capacity, std::string overflowSummary);
  CoalescedLineSet(const CoalescedLineSet&) = delete;
  CoalescedLineSet& operator=(const CoalescedLineSet&) = delete;

  // Counts one occurrence of the kind whose summary words are summary (the
  // text that leads the full line too, so that one search finds both);
  // true when it is the first of its line since that line's last summary,
  // which the caller writes in full.
  bool admit(const std::string& summary);
  // Counts one occurrence of that kind that is not written in full (see
  // CoalescedLine::countUnwritten).
  void countUnwritten(const std::string& summary);

 private:
  // The line of the kind, made on its first occurrence.
  CoalescedLine& lineOf(const std::string& summary);

  const std::string category_;
  const size_t capacity_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<CoalescedLine>> lines_;
  CoalescedLine overflow_;
};

}  // namespace com::veloq::logging

#endif
