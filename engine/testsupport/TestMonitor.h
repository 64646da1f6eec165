// testsupport::TestMonitor: a monitor for tests of monitor instances, with
// the globals it is given, its globals event type and actions.
//
//   testsupport::TestMonitor m("spawn.M", {{"count", ZavuvivivuType::integerType}});
//   ZavuvivivuAction* act = m.action("act", {ZavuvivivuType::integerType});
//   MThread first(m.globals({ZavuvivivuValue::fromInt(3)}), m.monitor, &context);
//
// Each monitor gets a name of its own (the name given, then a number) and is
// activated. The destructor deletes the monitor with its actions and globals
// type, unless the asynchronous deleter took it after its last instance.
//
// Thread safety: make and destroy on the test's main thread.
#ifndef VQENGINE_TESTSUPPORT_TESTMONITOR_H
#define VQENGINE_TESTSUPPORT_TESTMONITOR_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class Monitor;
class ZavuvivivuAction;
class ZavuvivivuEvent;
class ZavuvivivuEventType;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class TestMonitor {
 public:
  using Globals = std::vector<std::pair<std::string, ZavuvivivuType*>>;

  TestMonitor(const std::string& name, const Globals& globals);
  ~TestMonitor();
  TestMonitor(const TestMonitor&) = delete;
  TestMonitor& operator=(const TestMonitor&) = delete;

  // A new action of the monitor (listed by it) with parameters of those
  // types and no result.
  ZavuvivivuAction* action(const char* name, const std::vector<ZavuvivivuType*>& paramTypes);
  // A globals event without owner, fields from values in order (the rest
  // keep their defaults).
  ZavuvivivuEvent* globals(const std::vector<ZavuvivivuValue>& values);

  Monitor* monitor = nullptr;
  // The monitor's own (Monitor::activate).
  ZavuvivivuEventType* globalsType = nullptr;

 private:
  uint32_t monitorId_ = 0;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
