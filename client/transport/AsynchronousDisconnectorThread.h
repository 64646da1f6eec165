// AsynchronousDisconnectorThread: carries out the disconnection of a remote
// sender or receiver on a thread of its own, so that code that holds locks
// or runs on a connection's reader never waits for it.
//
// Thread safety: asyncDisconnect and shutdown may be called from any thread.
// After shutdown no new disconnector starts; shutdown returns once the
// running ones have ended, or its wait's bound has passed (BoundedWait). shutdownMutex guards nAsyncThreads and
// shuttingDown; it is never held while a disconnection runs.
#ifndef VQCLIENT_TRANSPORT_ASYNCHRONOUSDISCONNECTORTHREAD_H
#define VQCLIENT_TRANSPORT_ASYNCHRONOUSDISCONNECTORTHREAD_H

#include <cstdint>
#include <string>

#include "message/ComponentIDTuple.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"

namespace com::veloq::corba {

class AsynchronousDisconnectorThread : public Thread {
 public:
  enum ConnectionType { SENDER = 0, RECEIVER = 1 };

  // Starts a disconnector unless messaging is shutting down.
  static void asyncDisconnect(message::ComponentIDTuple ids, uint64_t connectionId, ConnectionType type, bool clean,
                              const char* reason, bool notifyRemote);
  // Refuses new disconnectors and waits for the running ones, within the
  // calling thread's give-up and the stop's deadline; whether all ended.
  static bool shutdown();
  // Undoes shutdown, for a process that starts messaging again.
  static void restart();

  void* run() override;

  // "AsynchronousDisconnectorThread::shutdownMutex".
  static Mutex shutdownMutex;
  // Disconnector threads started and not yet ended.
  static int64_t nAsyncThreads;
  // Set by shutdown, cleared by restart.
  static bool shuttingDown;

 private:
  AsynchronousDisconnectorThread(message::ComponentIDTuple ids, uint64_t connectionId, ConnectionType type,
                                 bool clean, const char* reason, bool notifyRemote);
  ~AsynchronousDisconnectorThread() override;

  const message::ComponentIDTuple m_ids;
  const uint64_t m_connectionId;
  const ConnectionType m_type;
  const bool m_clean;
  const std::string m_reason;
  const bool m_notifyRemote;
};

}  // namespace com::veloq::corba

#endif
