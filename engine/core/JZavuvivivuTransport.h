// JZavuvivivuTransport: the engine-wide state of the Java message
// transports that survives a restart: whether the application has said it
// is initialised, and the id counters of the input and output bridge
// managers. The transports set them while running (each allocation and
// the flag persisted as a "+Globals" row when the store is enabled);
// recovery sets them from those rows.
//
//   uint64_t id = JZavuvivivuTransport::inputBridgeManager.allocateId();
//   JZavuvivivuTransport::outputBridgeManager.setCounter(41);   // recovery
//
// Thread safety: the flag is atomic; each bridge manager guards its
// counter with its own lock.
#ifndef VQENGINE_CORE_JZAVUVIVIVUTRANSPORT_H
#define VQENGINE_CORE_JZAVUVIVIVUTRANSPORT_H

#include <atomic>
#include <cstdint>

#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

// The id counter of one direction of Java transport bridges.
class BridgeManager {
 public:
  // globalName: the "+Globals" key each allocation writes.
  BridgeManager(const char* lockName, const char* globalName) : lock_(lockName), globalName_(globalName) {}
  BridgeManager(const BridgeManager&) = delete;
  BridgeManager& operator=(const BridgeManager&) = delete;

  // The next id (the counter plus one, which it becomes), persisted under
  // the manager's global name when the store is enabled.
  uint64_t allocateId();
  // Sets the counter (recovery), under the lock.
  void setCounter(uint64_t value);
  uint64_t getCounter();

 private:
  com::veloq::Mutex lock_;
  const char* globalName_;
  uint64_t counter_ = 0;
};

class JZavuvivivuTransport {
 public:
  // The application signalled that it is initialised.
  static std::atomic<bool> applicationInitialized;
  // The transport controller's signal: sets the flag and persists
  // "JMSApplicationInitialized" when the store is enabled.
  static void setApplicationInitialized();
  static BridgeManager inputBridgeManager;
  static BridgeManager outputBridgeManager;
};

}  // namespace com::veloq::zavuvivivu

#endif
