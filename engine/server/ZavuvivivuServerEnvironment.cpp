/*
 * Answers the engine core's environment calls from one process-wide record of logger, engine,
 * callbacks, receive-connection manager and quiescer. Receive-connection calls go through
 * withManager, which enters the quiescer, looks for a manager and then runs the work on it. init
 * makes the manager; shutdown closes the quiescer, waits for running operations and then destroys
 * the manager, so an operation never loses it midway. User status calls go to the engine, stop
 * requests to ServerZavuvivivu, and the connection list comes from the messaging classes under the
 * same quiescer.
 */
#include "server/ZavuvivivuServerEnvironment.h"

#include <atomic>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include "core/UserStatusHandler.h"
#include "connectivity/map_t.h"
#include "core/ZavuvivivuMessageReceiver.h"
#include "core/ZavuvivivuMessageSender.h"
#include "core/ZavuvivivuMessaging.h"
#include "logging/LoggingService.h"
#include "management/GenericComponentConnectionSet.h"
#include "management/GenericComponentManagementException.h"
#include "server/ServerZavuvivivu.h"
#include "threads/Quiescer.h"
#include "transport/PersistentReceivingConnectionManager.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

using message::PersistentReceivingConnectionManager;

// The process-wide state of the environment.
struct EnvironmentState {
  logging::LoggingService* logger = nullptr;
  // Set by the constructor and not owned. The user status calls use it without a null test, so a
  // real engine must be given.
  ZavuvivivuInterface* zavuvivivu = nullptr;
  message::ConnectionCallbackInterface* callbacks = nullptr;
  std::atomic<bool> shuttingDown{false};
  // Null before init and again after shutdown. Other threads may touch it only inside a quiescer
  // operation.
  std::unique_ptr<PersistentReceivingConnectionManager> connectionManager;
  // Replaced by init after a shutdown closed it (a closed quiescer stays
  // closed); init runs before other threads use the environment.
  std::unique_ptr<Quiescer> quiescer = std::make_unique<Quiescer>("ZavuvivivuServerEnvironment::quiescer");
};

EnvironmentState& state() {
  // Never deleted, so threads and static destructors that still run at process exit find it
  // intact.
  static EnvironmentState* instance = new EnvironmentState();  // lives until the process ends
  return *instance;
}

// textOperation recognises these two texts by address, so a refusal has to be passed as the
// constant itself, not as an equal literal.
const char* const kNotSupported = "Not supported";
const char* const kInProgress = "Operation in progress";

// Runs work(manager) as one quiescer operation. closed when the quiescer no
// longer admits operations, absent when there is no manager; a
// std::exception of the manager becomes a ZavuvivivuException.
template <typename Result, typename Work>
Result withManager(Result closed, Result absent, Work&& work) {
  EnvironmentState& s = state();
  std::unique_ptr<Quiescer::AutoOperation> operation;
  try {
    // Held until this function returns, which makes the quiesce in shutdown wait for work to end.
    // The manager is tested after entry because shutdown could destroy it between an earlier test
    // and its use.
    operation = std::make_unique<Quiescer::AutoOperation>(*s.quiescer);
  } catch (const Quiescer::AutoOperation::Exception&) {
    // After a shutdown the quiescer is closed and the manager is gone as well; this test comes
    // first, so the answer is the closed one.
    return closed;
  }
  if (!s.connectionManager) return absent;
  try {
    return work(*s.connectionManager);
  } catch (const ZavuvivivuException&) {
    // Keeps its own type; the clause below would label it "OtherInternalException".
    throw;
  } catch (const std::exception& e) {
    throw ZavuvivivuException(e.what(), "OtherInternalException");
  }
}

// A text operation of the manager: its result (null or a text the caller
// frees), or a copy of the refusal.
template <typename Work>
char* textOperation(Work&& work) {
  const char* result = withManager<const char*>(kInProgress, kNotSupported, std::forward<Work>(work));
  // Compares pointers, not characters. The constants must not reach free, so the caller gets a
  // strdup copy: before init, addReceiveConnection returns a fresh "Not supported". A null or a
  // text from the manager passes through without a copy.
  if (result == kInProgress || result == kNotSupported) return ::strdup(result);
  return const_cast<char*>(result);
}

}  // namespace

ZavuvivivuServerEnvironment::ZavuvivivuServerEnvironment(logging::LoggingService* logger,
                                                         ZavuvivivuInterface* zavuvivivu) {
  // Written to the shared record, so a later object's logger and engine replace these for the
  // whole process.
  state().logger = logger;
  state().zavuvivivu = zavuvivivu;
}

void ZavuvivivuServerEnvironment::init(message::ConnectionCallbackInterface* callbacks, bool) {
  EnvironmentState& s = state();
  s.callbacks = callbacks;
  s.shuttingDown.store(false);
  // The first init keeps the quiescer made with the record; after a shutdown a fresh one is
  // needed, or withManager would go on refusing every operation.
  if (s.quiescer->closed()) s.quiescer = std::make_unique<Quiescer>("ZavuvivivuServerEnvironment::quiescer");
  s.connectionManager = std::make_unique<PersistentReceivingConnectionManager>(callbacks, 5000, 60000);
}

void ZavuvivivuServerEnvironment::shutdown() {
  EnvironmentState& s = state();
  // Has to come before the reset: once it returns, no operation still holds a reference to the
  // manager. On a repeat call the reset finds a null pointer and does nothing.
  s.quiescer->quiesce();
  s.connectionManager.reset();
}

bool ZavuvivivuServerEnvironment::isShuttingDown() { return state().shuttingDown.load(); }

char* ZavuvivivuServerEnvironment::addReceiveConnection(const char* text) {
  return textOperation([&](PersistentReceivingConnectionManager& m) { return m.addConnection(text != nullptr ? text : ""); });
}

// The result is the caller's to free here too, despite the const.
const char* ZavuvivivuServerEnvironment::addReceiveConnection(const std::string& host, int port, bool disconnectSlow,
                                                              bool parallel, const std::string& channels) {
  return textOperation([&](PersistentReceivingConnectionManager& m) {
    return m.addConnection(host, port, disconnectSlow, parallel, channels);
  });
}

char* ZavuvivivuServerEnvironment::removeReceiveConnection(const char* text) {
  return textOperation(
      [&](PersistentReceivingConnectionManager& m) { return m.removeConnection(text != nullptr ? text : ""); });
}

char* ZavuvivivuServerEnvironment::setReceiveConnections(const char* text) {
  return textOperation(
      [&](PersistentReceivingConnectionManager& m) { return m.setConnections(text != nullptr ? text : ""); });
}

std::string ZavuvivivuServerEnvironment::getReceiveConnections(const char* text) {
  // The result type is spelled out because two "" arguments would deduce const char*, to which the
  // manager's std::string does not convert.
  return withManager<std::string>("", "", [&](PersistentReceivingConnectionManager& m) {
    return m.getConnections(text != nullptr ? text : "");
  });
}

void ZavuvivivuServerEnvironment::setConectionManagementCallback(message::ConnectionManagementCallback* callback) {
  // The bool is a filler, as withManager must return something. Without a manager the callback is
  // dropped silently, and init does not pass it to the manager it makes, so set it after each
  // init.
  withManager<bool>(false, false, [&](PersistentReceivingConnectionManager& m) {
    m.setManagementCallback(callback);
    return true;
  });
}

void ZavuvivivuServerEnvironment::senderDisconnected(IntrusivePtr<message::MessageSenderRemoteInterface> sender,
                                                     message::ConnectionCallbackInterface::DisconnectedState& ds) {
  withManager<bool>(false, false, [&](PersistentReceivingConnectionManager& m) {
    m.senderDisconnected(sender, ds);
    return true;
  });
}

std::shared_ptr<ZavuvivivuInterface::ExternalReceiverBridge> ZavuvivivuServerEnvironment::getBridgeForSender(
    message::MessageSenderInterface* sender) {
  // Senders of another class, and a null sender, give an empty pointer.
  if (auto* own = dynamic_cast<message::ZavuvivivuMessageSender*>(sender)) return own->getBridge();
  return {};
}

uint64_t ZavuvivivuServerEnvironment::getNumConsumers() { return message::ZavuvivivuMessaging::getNumConsumers(); }

uint64_t ZavuvivivuServerEnvironment::getNumEventsSent() { return message::ZavuvivivuMessaging::getNumEventsSent(); }

// Sets the mark and no more: operations are still admitted until shutdown closes the quiescer.
void ZavuvivivuServerEnvironment::preShutdown() { state().shuttingDown.store(true); }

void ZavuvivivuServerEnvironment::signalShutdown(int code) { ServerZavuvivivu::instance()->shutdown(code); }

void ZavuvivivuServerEnvironment::initializationListRead() { ServerZavuvivivu::instance()->initializationListRead(); }

message::ConnectionCallbackInterface* ZavuvivivuServerEnvironment::getConnectionCallbacks() {
  return state().callbacks;
}

void ZavuvivivuServerEnvironment::setGenericComponent(ZavuvivivuGenericComponentManagementImplementation* component) {
  // Kept in the object, not in the shared record, and not owned.
  genericComponent_ = component;
}

ZavuvivivuGenericComponentManagementImplementation* ZavuvivivuServerEnvironment::getGenericComponent() {
  return genericComponent_;
}

UserStatusItem* ZavuvivivuServerEnvironment::createUserStatusItem(const char* key, const char* owner) {
  return state().zavuvivivu->createUserStatusItem(key != nullptr ? key : "", owner != nullptr ? owner : "");
}

void ZavuvivivuServerEnvironment::deleteUserStatusItem(UserStatusItem* item) {
  state().zavuvivivu->deleteUserStatusItem(item);
}

void ZavuvivivuServerEnvironment::setUserStatus(const map_t& values) {
  state().zavuvivivu->setUserStatus(UserStatusHandler::textsOf(values));
}

generic_component::GenericComponentConnectionSet* ZavuvivivuServerEnvironment::getConnections() {
  // Filled in two steps; if either throws, the half-filled set is freed here and the caller sees
  // just the exception.
  auto set = std::make_unique<generic_component::GenericComponentConnectionSetImplementation>();
  EnvironmentState& s = state();
  try {
    // Makes shutdown wait until the listing is done. No manager is needed, so this also works
    // before init.
    Quiescer::AutoOperation operation(*s.quiescer);
    message::ZavuvivivuMessageReceiver::populateSenders(*set);
    message::ZavuvivivuMessageSender::populateReceivers(*set);
  } catch (const Quiescer::AutoOperation::Exception&) {
    // Unlike the receive-connection calls, a closed quiescer is reported by an exception here, not
    // by a text or an empty result.
    throw generic_component::GenericComponentManagementException("Zavuvivivu shutting down");
  } catch (const generic_component::GenericComponentManagementException&) {
    throw;
  } catch (const std::exception& e) {
    if (s.logger != nullptr) s.logger->logError("Internal error in getConnections(): %s", e.what());
    throw generic_component::GenericComponentManagementException(e.what());
  }
  return set.release();
}

}  // namespace com::veloq::zavuvivivu
