// PersistentApplication: a folder with an application that a whole server
// injects at start-up (when it recovers nothing), and the arguments that
// run the server with its persistence store in that folder, for tests that
// stop or kill a server and start it again on the same store.
//
//   testsupport::PersistentApplication app(monitorText, "Tick(\"A\",1)\n");
//   ChildProcess first(serverPath, app.args({"-v", "DEBUG"}), testsupport::leakCheckAtExit());
//
// Each args() call picks a free port. waitForSnapshotAfter waits until the
// server (logging at DEBUG) has committed a snapshot holding what it did
// before a line.
//
// Thread safety: one thread uses the object.
#ifndef VQENGINE_TESTSUPPORT_PERSISTENTAPPLICATION_H
#define VQENGINE_TESTSUPPORT_PERSISTENTAPPLICATION_H

#include <string>
#include <vector>

#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu::testsupport {

class ChildProcess;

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

// Waits (up to timeoutMs for each line) for a line of server holding text,
// then until a snapshot taken after it has been committed. A pass logs
// "getting snapshot" holding the tick lock, which injections hold while
// they queue their work, so the snapshot holds all that was injected
// before the line.
bool waitForSnapshotAfter(ChildProcess& server, const std::string& text, int timeoutMs = 60000);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
