// StartReadiness: when a starting server is ready to serve, and the one line
// that says so. The server is ready once its port is open and its
// initialization list has run to its end; the engine's list thread tells
// the second, before or after the port opens. The "running" line (and what
// goes with being ready: the deep ping's answer) is announced once both
// hold, by the thread that made the second one hold, so that a start whose
// list then fails never said it was running.
//
//   StartReadiness readiness;
//   readiness.portOpen([] { log "..., running"; mark the component ready; });
//   ... on the list's thread, once its last file ran:
//   readiness.initializationListRead();   // announces, the port being open
//
// Thread safety: any thread; the announcement runs outside the object's
// lock, exactly once.
#ifndef VQENGINE_SERVER_STARTREADINESS_H
#define VQENGINE_SERVER_STARTREADINESS_H

#include <functional>
#include <mutex>

namespace com::veloq::zavuvivivu {

class StartReadiness {
 public:
  using Announcement = std::function<void()>;

  // The port is open; announce is what being ready says and does.
  void portOpen(Announcement announce);
  // The initialization list has run to its end.
  void initializationListRead();

 private:
  // The announcement to make now that one more holds; empty when it is not
  // yet time, or it was made.
  Announcement dueLocked();

  std::mutex mutex_;
  bool portOpen_ = false;
  bool listRead_ = false;
  bool announced_ = false;
  Announcement announce_;
};

}  // namespace com::veloq::zavuvivivu

#endif
