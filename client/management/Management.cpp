// Start and stop of the management layer.
#include "management/Management.h"

#include <libxml/parser.h>

#include "net/HTTPConnectionHandler.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq::management {

// Function-local statics are built on first use, so this works even when called during start-up.
void InitManagement() {
  static Mutex initMutex("management_client::initMutex");
  static bool initialised = false;
  // Held across xmlInitParser too, so no caller returns before the parser is ready.
  AutoMutex held(&initMutex);
  if (initialised) return;
  xmlInitParser();
  initialised = true;
}

void ShutdownManagement() { HTTPConnectionHandler::shutdownConnections(); }

}  // namespace com::veloq::management
