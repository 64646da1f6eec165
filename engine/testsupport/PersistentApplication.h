// PersistentApplication: a folder with an application that a whole server
// injects at start-up (when it recovers nothing), and the arguments that
// run the server with its persistence store in that folder, for tests that
// stop or kill a server and start it again on the same store.
//
//   testsupport::PersistentApplication app(monitorText, "Tick(\"A\",1)\n");
//   ChildProcess first(serverPath, app.args({"-v", "DEBUG"}), testsupport::leakCheckAtExit());
//
// Each args() call picks a free port; waitForSnapshotAfter (ChildProcess.h)
// waits until such a server has committed what it did before a line.
//
// Thread safety: one thread uses the object.
#ifndef VQENGINE_TESTSUPPORT_PERSISTENTAPPLICATION_H
#define VQENGINE_TESTSUPPORT_PERSISTENTAPPLICATION_H

#include <string>
#include <vector>

#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

class PersistentApplication {
 public:
  // The initialisation list app.mon, app.evt, holding monitor and events.
  PersistentApplication(const std::string& monitor, const std::string& events);
  // The initialisation list of the named files of the folder, in order;
  // the caller makes them.
  explicit PersistentApplication(const std::vector<std::string>& list);

  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  // The configuration, a free port, -P and the store location, then more.
  std::vector<std::string> args(std::vector<std::string> more = {}) const;
  // The same on port, for a test that talks to the server.
  std::vector<std::string> argsOn(unsigned short port, std::vector<std::string> more = {}) const;
  std::string storeFile() const { return path("persistence.db"); }

 private:
  ScratchDirectory dir_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
