#include "net/HTTPConnectionHandler.h"

#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::veloq {

namespace {
Mutex& connectionsMutex() {
  static Mutex* const mutex = new Mutex("HTTPConnectionHandler::connectionsMutex");
  return *mutex;
}
bool shuttingDownFlag = false;
}  // namespace

bool HTTPConnectionHandler::isShuttingDown() {
  AutoMutex held(&connectionsMutex());
  return shuttingDownFlag;
}

void HTTPConnectionHandler::setShuttingDown(bool shuttingDown) {
  AutoMutex held(&connectionsMutex());
  shuttingDownFlag = shuttingDown;
}

}  // namespace com::veloq
