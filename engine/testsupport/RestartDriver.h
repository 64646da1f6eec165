// RestartDriver: plays the engine's restart of persistent monitor
// instances against the test's store, step by step in the engine's order,
// until the engine core's own recovery drives it:
//
//   testsupport::RestartDriver restart;
//   restart.recoverTables({monitor}, {type});  // instance and channel rows,
//                                              // the types' objects, then
//                                              // the queued spawns
//   ... inspect restart.recoverer() ...
//   restart.restartInstances();   // phase 2 and 3, executors run on their
//                                 // contexts (Context::flushAllQueues);
//                                 // then the queued spawns go back on
//                                 // their contexts' queues and run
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
  // opens its tables and recovers its objects and listeners; "MThreads":
  // the queued spawns (MThreadAdder::recoverAdders).
  void recoverTables(const std::vector<Monitor*>& monitors, const std::vector<ZavuvivivuTypeDependent*>& types);
  // phase2(), then every context runs what is queued, the restart
  // executors included; then, as the recovery of the context queues would,
  // every recovered queued spawn (MThreadAdder::recoverObjects) is queued
  // on its context, in object-id order, and the contexts run again.
  void restartInstances();
  // Deletes the recoverer and sets the store running.
  void finish();

  MThreadRecoverer& recoverer() { return *recoverer_; }

 private:
  std::unique_ptr<MThreadRecoverer> recoverer_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
