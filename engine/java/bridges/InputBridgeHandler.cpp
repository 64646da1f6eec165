/*
 * Carries batches of events from Java into the engine and sends acknowledgements back through the
 * bridge's Java object. The best-effort path does all of it in one call: wait for the engine,
 * inject, advance the sequence number, acknowledge. The reliable path in the header's template is
 * built from the smaller functions here: it injects under the reliable-send read lock and leaves
 * the acknowledgement to the snapshot callback, which calls sendAck after a commit.
 */
#include "java/bridges/InputBridgeHandler.h"

#include <chrono>
#include <thread>

#include "core/ZavuvivivuImplementation.h"
#include "java/bridges/JTransportLog.h"
#include "javalink/JavaMethod.h"
#include "logging/MultiReaderSingleWriter.h"
#include "execution/PersistenceThread.h"

namespace com::veloq::zavuvivivu::jtransport::details {

using logging::LoggingService;

namespace {

// Uses a method id looked up beforehand, so it must belong to the class of the bridge's Java
// object. Exceptions pass through to the callers, which log them.
void acknowledgeToJava(const JAPI& japi, ZavuvivivuInputBridge& bridge, uint64_t seq) {
  java::details::Method<void, java::MethodCategory::Instance>::Bound call(
      japi, bridge.getBridgeJNI().get(), BridgeJavaHandles::zavuvivivuInputBridgeJNIAcknowledge);
  call(static_cast<jlong>(seq));
}

}  // namespace

void InputBridgeHandlerHandler::handleEvents(ZavuvivivuInputBridge& bridge, const char** events, const char** channels,
                                             unsigned long firstSeqNo, unsigned int count) {
  waitUntilEngineStarted();
  ZavuvivivuImplementation::getImpl()->sendEvents(message::ComponentIDTuple(0, 0), events, channels, count, "JMS",
                                                   false, false);
  JAPI japi = JAPI::getEnv(bridge.getName().c_str(), true);
  // The number of the last event in the batch: first 41 with count 2 gives 42. Widening before the
  // sum keeps it from wrapping where unsigned long has 32 bits.
  bridge.setMessageSequenceNo(static_cast<uint64_t>(firstSeqNo) + count - 1);
  try {
    acknowledgeToJava(japi, bridge, bridge.getMessageSequenceNo());
  } catch (const java::JAPIException& e) {
    // The events are already in the engine, so a failed acknowledgement is only logged and the
    // advanced sequence number stays.
    engineLog(LoggingService::ERROR,
              "An exception occurred while acknowledging events to non-persistent JMS input bridge: %s",
              failureText(e).c_str());
  }
}

// Takes the number as an argument instead of reading the bridge, because by the time of a commit
// the bridge may have moved past what the snapshot captured.
void InputBridgeHandlerHandler::sendAck(ZavuvivivuInputBridge& bridge, uint64_t seq) {
  JAPI japi = JAPI::getEnv(bridge.getName().c_str(), true);
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "Acknowledging the last sequence number for %s = %lu", bridge.getName().c_str(), seq);
  try {
    acknowledgeToJava(japi, bridge, seq);
  } catch (const java::JAPIException& e) {
    engineLog(LoggingService::ERROR, "An exception occurred while acknowledging events to %s: %s",
              bridge.getName().c_str(), failureText(e).c_str());
  }
}

// Keeping the thread in a member means the destructor unlocks the same lock that was taken here,
// even if the current persistence thread has changed since.
ReliableSendReadLock::ReliableSendReadLock() : thread_(ZavuvivivuImplementation::currentPersistenceThread()) {
  if (thread_) thread_->reliableSendRWLock().readLock(false, false);
}

ReliableSendReadLock::~ReliableSendReadLock() {
  if (thread_) thread_->reliableSendRWLock().readUnlock();
}

void waitUntilEngineStarted() {
  // Start-up is seconds at most, once per run: a short poll serves.
  constexpr auto kPoll = std::chrono::milliseconds(10);
  // The second condition ends the wait when start-up fails or the server stops, as the engine may
  // then never become initialised. The caller goes on to inject in either case.
  while (!ZavuvivivuImplementation::getImpl()->isInitialized() &&
         !JZavuvivivuTransport::genericTransportController.isStopped()) {
    std::this_thread::sleep_for(kPoll);
  }
}

// Passes the bridge's own ids and name, unlike the best-effort path. An exception leaves the
// template's handleEvents before the sequence number and the row change.
void injectReliably(ZavuvivivuInputBridge& bridge, const char** events, const char** channels, unsigned int count) {
  ZavuvivivuImplementation::getImpl()->sendEvents(bridge.getIds(), events, channels, count, bridge.getName().c_str(),
                                                   false, false);
}

void registerSnapshotCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback) {
  ZavuvivivuImplementation::getImpl()->addPersistenceSnapshotCallback(callback);
}

// The handler's shutdown calls this with the callback's mutex held.
void unregisterSnapshotCallback(const std::shared_ptr<PersistenceSnapshotCallback>& callback) {
  ZavuvivivuImplementation::getImpl()->removePersistenceSnapshotCallback(callback);
}

void logUpdatedSequenceNo(const ZavuvivivuInputBridge& bridge) {
  JZavuvivivuTransport::logAt(LoggingService::DEBUG, "Updating the last sequence number for %s = %lu", bridge.getName().c_str(),
                  bridge.getMessageSequenceNo());
}

void logPostCommit() { JZavuvivivuTransport::logAt(LoggingService::DEBUG, "PersistentZavuvivivuInputBridge::Callback::postCommit"); }

}  // namespace com::veloq::zavuvivivu::jtransport::details
