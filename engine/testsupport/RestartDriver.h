// RestartDriver: plays the engine's restart of persistent monitor
// instances against the test's store, step by step in the engine's order,
// until the engine core's own recovery drives it:
//
//   testsupport::RestartDriver restart;
//   restart.recoverTables({monitor}, {type});  // instance and channel rows,
//                                              // then the types' objects
//   ... inspect restart.recoverer() ...
//   restart.restartInstances();   // phase 2 and 3, executors run on their
//                                 // contexts (Context::flushAllQueues)
//   restart.finish();             // recoverer gone, store running again
//
// While it recovers the store's state is RECOVERING (contexts queue no
// new instance rows for the instances they get back).
//
// Thread safety: the test's main thread, with the contexts idle.
#ifndef VQENGINE_TESTSUPPORT_RESTARTDRIVER_H
#define VQENGINE_TESTSUPPORT_RESTARTDRIVER_H

#include <memory>
#include <vector>

namespace com::veloq::zavuvivivu {
class Monitor;
class MThreadRecoverer;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

class RestartDriver {
 public:
  RestartDriver();
  // finish() when the test did not.
  ~RestartDriver();
  RestartDriver(const RestartDriver&) = delete;
  RestartDriver& operator=(const RestartDriver&) = delete;

  // A new recoverer; "Compilation": each monitor opens its tables and
  // recovers its instances and their subscriptions; "NameStore": each type
  // opens its tables and recovers its objects and listeners.
  void recoverTables(const std::vector<Monitor*>& monitors, const std::vector<ZavuvivivuTypeDependent*>& types);
  // phase2(), then every context runs what is queued, the restart
  // executors included.
  void restartInstances();
  // Deletes the recoverer and sets the store running.
  void finish();

  MThreadRecoverer& recoverer() { return *recoverer_; }

 private:
  std::unique_ptr<MThreadRecoverer> recoverer_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
