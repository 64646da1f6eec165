// The memory profiler's reports: builders that take monitor instances one
// by one (addMThread, with the engine's contexts paused) and render one
// comma-separated report (printDetails).
//
// - Overview: one row per monitor: instances, objects, listeners, bytes and
//   the pile overhead of its instances.
// - MonitorDetail: per monitor, one row per kind of object.
// - MonitorInstanceDetail: per instance, one row per kind of object.
//
// A report is a heading line (the column names, then the header field of
// version, time, component, host, port and total bytes), then one line per
// row, each begun with a line feed; no line feed follows the last row.
// Monitor names are ordered and grouped ignoring letter case; kinds that
// hold a comma are quoted.
//
//   memprofiler::Overview overview;
//   for (MThread* instance : instances) overview.addMThread(instance);
//   std::string report = overview.printDetails();
//
// Thread safety: a builder is used by one thread, for one request.
#ifndef VQENGINE_CORE_MEMORYPROFILEREPORTS_H
#define VQENGINE_CORE_MEMORYPROFILEREPORTS_H

#include <cstdint>
#include <map>
#include <string>

#include "runtime/ObjectCounter.h"

namespace com::veloq::zavuvivivu {
class MThread;
}

namespace com::veloq::zavuvivivu::memprofiler {

class RequestAccumulator {
 public:
  // Bytes counted for every instance in the overview besides its piles'
  // free bytes.
  static constexpr uint64_t kInstanceOverheadBytes = 368;

  virtual ~RequestAccumulator() = default;
  virtual void addMThread(MThread* instance) = 0;
  virtual std::string printDetails() = 0;

  // name as one field: in double quotes when it holds a comma.
  static std::string escapeName(const std::string& name);
  // The header field, in double quotes: "Version:<v>, Snapshot time:<ms>,
  // Component ID:<id>, Host:<host>, Port:<port>, ROZ memory:<bytes>" (the
  // host empty when the local host's name cannot be looked up).
  std::string printHeaderInfo() const;

 protected:
  // A fresh counter with everything reachable from instance.
  static ObjectCounter countInstance(MThread* instance);
  // heading + header field, then a line feed and the row for each row.
  std::string render(const char* heading, const std::string& rows) const;

  ObjectCounter total;
};

class Overview : public RequestAccumulator {
 public:
  struct Value {
    uint64_t instances = 0;
    // Every listener, stream queries' included; only the event listeners
    // are among the counted objects.
    uint64_t listeners = 0;
    uint64_t countedListeners = 0;
    uint64_t overheadBytes = 0;
    ObjectCounter objects;
  };

  void addMThread(MThread* instance) override;
  std::string printDetails() override;

 private:
  std::map<std::string, Value, caseInsensitive> perMonitor;
};

class MonitorDetail : public RequestAccumulator {
 public:
  struct Key {
    std::string monitor;
    bool persistent = false;
  };
  // By monitor name only, ignoring case.
  struct KeyOrder {
    bool operator()(const Key& a, const Key& b) const { return caseInsensitive()(a.monitor, b.monitor); }
  };

  void addMThread(MThread* instance) override;
  std::string printDetails() override;

 private:
  std::map<Key, ObjectCounter, KeyOrder> entries;
};

class MonitorInstanceDetail : public RequestAccumulator {
 public:
  struct Key {
    std::string monitor;
    bool persistent = false;
    std::string context;
    uint64_t contextId = 0;
    uint64_t instanceId = 0;
  };
  // By monitor name ignoring case, then by instance id.
  struct KeyOrder {
    bool operator()(const Key& a, const Key& b) const;
  };

  void addMThread(MThread* instance) override;
  std::string printDetails() override;

 private:
  std::map<Key, ObjectCounter, KeyOrder> entries;
};

}  // namespace com::veloq::zavuvivivu::memprofiler

#endif
