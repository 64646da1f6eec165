// HTTPServerManager::HousekeeperThread: with a pool of chains, wakes every
// 10 seconds to trim the manager's idle chains (collectIdleChains) until it
// is stopped; a stop ends the wait at once.
//
// Thread safety: started and stopped by the manager's host thread.
#ifndef VQ_WEBGATE_HOUSEKEEPERTHREAD_H
#define VQ_WEBGATE_HOUSEKEEPERTHREAD_H

#include <string>

#include "HTTPServerManager.h"
#include "threads/Thread.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class HTTPServerManager::HousekeeperThread : public com::veloq::Thread {
 public:
  HousekeeperThread(HTTPServerManager& manager, const std::string& name)
      : Thread(name.c_str(), false), manager(manager) {}

  void* run() override {
    for (;;) {
      m_threadMutex.lock();
      m_threadCondition.timedwaitRelative(10000);
      bool running = m_running;
      m_threadMutex.unlock();
      if (!running) return nullptr;
      manager.collectIdleChains();
    }
  }

 private:
  HTTPServerManager& manager;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
