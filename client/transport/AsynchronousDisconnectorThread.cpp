/*
 * Runs each disconnect on a thread of its own, so the caller does not wait for it. A shared count,
 * guarded by shutdownMutex, goes up before a thread is started and down when its work is over or
 * its start fails. shutdown() first refuses new requests and then waits, within a bound, for that
 * count to reach 0. Requests stay refused until restart() is called.
 */
#include "transport/AsynchronousDisconnectorThread.h"

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/MessageReceiverImpl.h"
#include "transport/MessageSenderImpl.h"

namespace com::veloq::corba {

using logging::LoggingService;

// Made at load in this order, before the condition below that uses the mutex.
Mutex AsynchronousDisconnectorThread::shutdownMutex("AsynchronousDisconnectorThread::shutdownMutex");
// Includes threads that are about to start, not just those already in run(). Read and written only
// with shutdownMutex held.
int64_t AsynchronousDisconnectorThread::nAsyncThreads = 0;
bool AsynchronousDisconnectorThread::shuttingDown = false;

namespace {

// Tells shutdown() that the last disconnector has gone.
Condition allGone(AsynchronousDisconnectorThread::shutdownMutex);

}  // namespace

// A null reason is stored as an empty text, since constructing a std::string from null is
// undefined.
AsynchronousDisconnectorThread::AsynchronousDisconnectorThread(message::ComponentIDTuple ids, uint64_t connectionId,
                                                               ConnectionType type, bool clean, const char* reason,
                                                               bool notifyRemote)
    : Thread("AsyncDisconnectThread", true),
      m_ids(ids),
      m_connectionId(connectionId),
      m_type(type),
      m_clean(clean),
      m_reason(reason != nullptr ? reason : ""),
      m_notifyRemote(notifyRemote) {}

AsynchronousDisconnectorThread::~AsynchronousDisconnectorThread() = default;

void AsynchronousDisconnectorThread::asyncDisconnect(message::ComponentIDTuple ids, uint64_t connectionId,
                                                     ConnectionType type, bool clean, const char* reason,
                                                     bool notifyRemote) {
  {
    AutoMutex lock(&shutdownMutex);
    // The test and the increment share one lock, so a request is either counted before shutdown()
    // begins to wait or dropped. A dropped request returns normally, without telling the caller.
    if (shuttingDown) return;
    ++nAsyncThreads;
  }
  IntrusivePtr<AsynchronousDisconnectorThread> thread(
      new AsynchronousDisconnectorThread(ids, connectionId, type, clean, reason, notifyRemote),
      "AsynchronousDisconnectorThread");
  try {
    thread->start();
  } catch (...) {
    AutoMutex lock(&shutdownMutex);
    // run() will not execute after a failed start, so its decrement is made here. If this was the
    // last one counted, a waiting shutdown() must be woken, or it would sit out its bound.
    if (--nAsyncThreads == 0) allGone.broadcast();
    throw;
  }
}

bool AsynchronousDisconnectorThread::shutdown() {
  BoundedWait untilGone;
  AutoMutex lock(&shutdownMutex);
  shuttingDown = true;
  // The count is the condition, not the wake-up itself, so a shutdown() with no disconnects under
  // way has nothing to wait for.
  return untilGone.wait(allGone, [] { return nAsyncThreads == 0; });
}

void AsynchronousDisconnectorThread::restart() {
  AutoMutex lock(&shutdownMutex);
  shuttingDown = false;
}

void* AsynchronousDisconnectorThread::run() {
  auto* log = transport::msgliblogger;
  log->callLogger(LoggingService::DEBUG, "AsynchronousDisconnectorThread.run() - thread started");
  const char* kind = m_type == SENDER ? "sender" : "receiver";
  log->callLogger(LoggingService::INFO, "AsynchronousDisconnectorThread.run() - attempting to disconnect %s id %lu:%lu: %s (%sclean)",
                  kind, m_ids.physicalId, m_ids.logicalId, m_reason, m_clean ? "" : "not ");
  try {
    // The sides cross over: a remote sender is represented by a proxy on the local receiving side,
    // and a remote receiver by one on the local sending side.
    if (m_type == SENDER) {
      MessageReceiverImpl::disconnectSenderProxy(m_ids, m_connectionId, m_clean, m_reason.c_str(), m_notifyRemote);
    } else {
      MessageSenderImpl::disconnectReceiverProxy(m_ids, m_connectionId, m_clean, m_reason.c_str(), m_notifyRemote);
    }
  } catch (const message::MessagingException& e) {
    log->callLogger(LoggingService::WARN, "AsynchronousDisconnectorThread.run() - failed to disconnect %s id %lu:%lu: %s",
                    kind, m_ids.physicalId, m_ids.logicalId, e.what());
  } catch (const std::exception& e) {
    log->callLogger(LoggingService::WARN, "AsynchronousDisconnectorThread.run() - failed to disconnect %s id %lu:%lu: %s",
                    kind, m_ids.physicalId, m_ids.logicalId, e.what());
  }
  log->callLogger(LoggingService::DEBUG, "AsynchronousDisconnectorThread.run() - thread exiting");
  // Taken only after the disconnect has finished, so the mutex is not held during that work and a
  // count of 0 means no disconnect is still in progress. With two threads, the first lowers 2 to 1
  // silently and the second reaches 0 and wakes the waiter.
  AutoMutex lock(&shutdownMutex);
  if (--nAsyncThreads == 0) allGone.broadcast();
  return nullptr;
}

}  // namespace com::veloq::corba
