// EngineStatus: the class view of one engine status snapshot that the
// library hands out as a C status handle, and its six text forms: the raw
// heading and row (fixed columns for other programs to parse), the readable
// text, and an "all" variant of each that adds the user-defined items.
//
// Header code over the library's status table: every access goes through
// slots 22 (next item), 23 (text value), 24 (integer value), 25 (delete)
// and 28 (dispose iterator), so this code runs inside the calling program.
// A slot that fails saves the library's exception and answers a default;
// the view rethrows it as an EngineException.
//
// Each form builds its text in a stream of its own, so a failure half way
// leaves nothing in the caller's stream. Only the readable forms end their
// lines with "\n".
//
// Thread safety: an EngineStatus is used by one thread at a time.
#ifndef VQ_VQENGINECLIENT_ENGINESTATUS_H
#define VQ_VQENGINECLIENT_ENGINESTATUS_H

#include <cstdint>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>

#include "vqengineclient/EngineException.h"
#include "vqengineclient/EngineClient.h"
#include "vqengineclient/engine_client.h"

namespace com::veloq::engine {

class EngineStatus {
 public:
  // Takes ownership of handle (may be null: an empty snapshot).
  explicit EngineStatus(VQ_EngineStatus_Stubs* handle) : handle_(handle) {}
  EngineStatus(EngineStatus&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  EngineStatus& operator=(EngineStatus&& other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  EngineStatus(const EngineStatus&) = delete;
  EngineStatus& operator=(const EngineStatus&) = delete;
  ~EngineStatus() {
    if (handle_ != nullptr) slots().deleteStatus(handle_);
  }

  // Walks every item of one snapshot in the library's order (ascending key).
  class StatusIterator {
   public:
    explicit StatusIterator(const EngineStatus& status) : status_(status) {}
    StatusIterator(const StatusIterator&) = delete;
    StatusIterator& operator=(const StatusIterator&) = delete;
    // Frees a cursor the walk did not run to its end.
    ~StatusIterator() {
      if (cursor_ != nullptr && status_.handle_ != nullptr) status_.slots().disposeIterator(status_.handle_, cursor_);
    }
    // Moves to the next item; at the end the library frees its cursor and
    // the current item stays as it was.
    void step() {
      if (status_.handle_ == nullptr) return;
      const char* key = nullptr;
      const char* value = nullptr;
      status_.slots().getNextStatusItem(status_.handle_, &key, &value, &cursor_);
      rethrowSaved();
      if (key != nullptr && value != nullptr) item_ = {key, value};
    }
    bool atEnd() const { return cursor_ == nullptr || item_.first.empty(); }
    const std::pair<std::string, std::string>& item() const { return item_; }

   private:
    const EngineStatus& status_;
    void* cursor_ = nullptr;
    std::pair<std::string, std::string> item_;
  };

  // The raw heading: one name per column of the raw row, in its order.
  static std::string getRawHeader() {
    std::string heading;
    for (const RawColumn& column : rawColumns()) {
      if (!heading.empty()) heading += ',';
      heading += column.heading;
    }
    return heading;
  }
  std::string getRawHeaderAll() const {
    std::ostringstream out;
    out << getRawHeader();
    forEachUserItem([&](const std::string& key, const std::string&) { out << ',' << key; });
    return out.str();
  }
  std::string getStandardStatusValuesRaw() const {
    std::ostringstream out;
    writeRawRow(out);
    return out.str();
  }
  std::string getAllStatusValuesRaw() const {
    std::ostringstream out;
    writeRawRow(out);
    forEachUserItem([&](const std::string&, const std::string& value) { out << ',' << value; });
    return out.str();
  }
  std::string getStandardStatusValues() const {
    std::ostringstream out;
    writeReadable(out);
    return out.str();
  }
  std::string getAllStatusValues() const {
    std::ostringstream out;
    writeReadable(out);
    forEachUserItem([&](const std::string& key, const std::string& value) {
      std::string label = key + ":";
      if (label.size() < 32) label.append(32 - label.size(), ' ');
      out << label << value << '\n';
    });
    return out.str();
  }

  // An item's text read as an unsigned 64-bit count; 0 when absent.
  uint64_t getStatusIntValue(const char* key) const {
    if (handle_ == nullptr) return 0;
    const uint64_t value = slots().getStatusIntValue(handle_, key);
    rethrowSaved();
    return value;
  }

  friend std::ostream& operator<<(std::ostream& out, const EngineStatus& status) {
    return out << status.getStandardStatusValues();
  }

 private:
  enum Kind { COUNT64, COUNT32, TEXT };
  struct Column {
    const char* key;
    Kind kind;
  };

  const engineStatus_Functions& slots() const { return *handle_->functions; }

  static void rethrowSaved() {
    if (VQ_CheckException() == 0) return;
    EngineException saved(VQ_GetExceptionMessage());
    VQ_ClearException();
    throw saved;
  }

  void writeValue(std::ostream& out, const Column& column) const {
    if (handle_ == nullptr) {
      if (column.kind != TEXT) out << 0;
      return;
    }
    if (column.kind == TEXT) {
      const char* text = slots().getStatusValue(handle_, column.key);
      rethrowSaved();
      if (text != nullptr) out << text;
      return;
    }
    const uint64_t value = getStatusIntValue(column.key);
    if (column.kind == COUNT32) {
      out << static_cast<uint32_t>(value);
    } else {
      out << value;
    }
  }

  // The raw row's columns with their headings, so that heading and row
  // always have the same columns in the same order.
  struct RawColumn {
    const char* heading;
    Column column;
  };
  static const RawColumn (&rawColumns())[26] {
    static const RawColumn kColumns[26] = {
        {"Uptime (ms)", {"uptime", COUNT64}},
        {"# Contexts", {"numContexts", COUNT32}},
        {"# Monitors", {"numMonitors", COUNT32}},
        {"# Sub-monitors", {"numProcesses", COUNT32}},
        {"# Java apps", {"numJavaApplications", COUNT32}},
        {"# Listeners", {"numListeners", COUNT32}},
        {"# Sub-listeners", {"numSubListeners", COUNT32}},
        {"# Event types", {"numEventTypes", COUNT32}},
        {"Input queue", {"numQueuedInput", COUNT32}},
        {"# Received events", {"numReceived", COUNT64}},
        {"Route queue", {"numQueuedFastTrack", COUNT32}},
        {"# Routed events", {"numFastTracked", COUNT64}},
        {"# Consumers", {"numConsumers", COUNT32}},
        {"Output queue", {"numOutEventsQueued", COUNT32}},
        {"# Created output events", {"numEmits", COUNT64}},
        {"# Sent output events", {"numOutEventsSent", COUNT64}},
        {"# Persistent snapshots", {"persistenceNumSnapshots", TEXT}},
        {"Last persistent snapshot time", {"persistenceLastSnapshotTime", TEXT}},
        {"Persistent snapshot wait time Millis (EWMA)", {"persistenceSnapshotWaitTimeEwmaMillis", TEXT}},
        {"Persistent commit time Millis (EWMA)", {"persistenceCommitTimeEwmaMillis", TEXT}},
        {"Last persistent snapshot rows changed (EWMA)", {"persistenceLastSnapshotRowsChangedEwma", TEXT}},
        {"# Processed events", {"numProcessed", COUNT64}},
        {"Slowest context name", {"mostBackedUpInputContext", TEXT}},
        {"Slowest context queue size", {"mostBackedUpICQueueSize", COUNT32}},
        {"Slowest receiver", {"slowestReceiver", TEXT}},
        {"Slowest receiver queue", {"slowestReceiverQueueSize", COUNT32}},
    };
    return kColumns;
  }

  void writeRawRow(std::ostream& out) const {
    bool first = true;
    for (const RawColumn& raw : rawColumns()) {
      if (!first) out << ',';
      first = false;
      writeValue(out, raw.column);
    }
  }

  void writeReadable(std::ostream& out) const {
    struct Line {
      const char* label;
      Column column;
    };
    static const Line kLines[] = {
        {"Uptime(ms):", {"uptime", COUNT64}},
        {"Number of contexts:", {"numContexts", COUNT32}},
        {"Number of monitors:", {"numMonitors", COUNT32}},
        {"Number of sub-monitors:", {"numProcesses", COUNT32}},
        {"Number of Java applications:", {"numJavaApplications", COUNT32}},
        {"Number of listeners:", {"numListeners", COUNT32}},
        {"Number of sub-listeners:", {"numSubListeners", COUNT32}},
        {"Number of event types:", {"numEventTypes", COUNT32}},
        {"Events on input queue:", {"numQueuedInput", COUNT32}},
        {"Events received:", {"numReceived", COUNT64}},
        {"Events processed:", {"numProcessed", COUNT64}},
        {"Events on internal queue:", {"numQueuedFastTrack", COUNT32}},
        {"Events routed internally:", {"numFastTracked", COUNT64}},
        {"Number of consumers:", {"numConsumers", COUNT32}},
        {"Events on output queue:", {"numOutEventsQueued", COUNT32}},
        {"Output events created:", {"numEmits", COUNT64}},
        {"Output events sent:", {"numOutEventsSent", COUNT64}},
        {"Events on input context queues:", {"numInputQueuedInput", COUNT32}},
        {"Number of persistent snapshots:", {"persistenceNumSnapshots", TEXT}},
        {"Last persistent snapshot time:", {"persistenceLastSnapshotTime", TEXT}},
        {"Persistent snapshot wait time Millis (EWMA):", {"persistenceSnapshotWaitTimeEwmaMillis", TEXT}},
        {"Persistent commit time Millis (EWMA):", {"persistenceCommitTimeEwmaMillis", TEXT}},
        {"Last persistent snapshot rows changed (EWMA):", {"persistenceLastSnapshotRowsChangedEwma", TEXT}},
        {"Slowest context name:", {"mostBackedUpInputContext", TEXT}},
        {"Slowest context queue size:", {"mostBackedUpICQueueSize", COUNT32}},
        {"Slowest receiver name:", {"slowestReceiver", TEXT}},
        {"Slowest receiver queue size:", {"slowestReceiverQueueSize", COUNT32}},
    };
    for (const Line& line : kLines) {
      std::string label = line.label;
      label.append(46 - label.size(), ' ');
      out << label;
      writeValue(out, line.column);
      out << '\n';
    }
  }

  // Calls f(key, value) for every item whose key holds "user-", in order.
  template <typename F>
  void forEachUserItem(F f) const {
    StatusIterator it(*this);
    for (it.step(); !it.atEnd(); it.step()) {
      if (it.item().first.find("user-") != std::string::npos) f(it.item().first, it.item().second);
    }
  }

  VQ_EngineStatus_Stubs* handle_;
};

inline EngineStatus EngineManagement::getStatus() {
  char* error = nullptr;
  VQ_EngineStatus_Stubs* handle = engineManagement_getStatusOpaque(this, &error);
  if (error != nullptr) {
    EngineException failure(error);
    std::free(error);
    throw failure;
  }
  return EngineStatus(handle);
}

}  // namespace com::veloq::engine

#endif
