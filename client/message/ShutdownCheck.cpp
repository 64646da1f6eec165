#include "message/ShutdownCheck.h"

#include <cstdio>

#include "threads/AutoMutex.h"
#include "transport/MessagingConnectionReaper.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::message {

bool ShutdownCheck::initDone = false;

// Made at load in this order and destroyed in reverse, so the check runs
// while the reaper reference still exists.
Mutex shutdownHookMutex("zavuvivivu_client_implementation::shutdownHookMutex");
ShutdownCheck shutdownCheck;
IntrusivePtr<corba::MessagingConnectionReaper> reaper;
Mutex initMutex("messaging_client_implementation::initMutex");

void ShutdownCheck::setInitDone(bool done) {
  AutoMutex lock(&shutdownHookMutex);
  initDone = done;
}

bool ShutdownCheck::isInitDone() {
  AutoMutex lock(&shutdownHookMutex);
  return initDone;
}

void ShutdownCheck::check() {
  AutoMutex lock(&shutdownHookMutex);
  if (!initDone || vq_inImmediateExit()) return;
  std::fputs("\nruntime error: Application has not called engineShutdown() method\n", stderr);
  std::fflush(stderr);
}

ShutdownCheck::~ShutdownCheck() { check(); }

}  // namespace com::veloq::message
