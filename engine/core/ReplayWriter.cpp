/*
 * Appends ticks and event batches to one vector under one mutex, so records stand in the order in
 * which their writers got the lock.
 */
#include "core/ReplayWriter.h"

namespace com::veloq::zavuvivivu {

void ReplayWriter::writeTimetick(uint64_t id, double time, bool incremental) {
  std::lock_guard<std::mutex> held(mutex_);
  records_.push_back(Record{Record::kTimetick, id, time, incremental, {}, {}});
}

void ReplayWriter::writeEvents(uint64_t source, const std::string& channel, const char* const* first,
                               const char* const* last) {
  std::lock_guard<std::mutex> held(mutex_);
  // The texts are copied into strings, so the caller's array may go once this returns.
  records_.push_back(Record{Record::kEvents, source, 0, false, channel, std::vector<std::string>(first, last)});
}

std::vector<ReplayWriter::Record> ReplayWriter::records() {
  std::lock_guard<std::mutex> held(mutex_);
  return records_;
}

void ReplayWriter::clear() {
  std::lock_guard<std::mutex> held(mutex_);
  records_.clear();
}

}  // namespace com::veloq::zavuvivivu
