// The engine connection's construction, keep-alive, acknowledgements,
// ping, HTTP reads and disconnection. Sending is in
// ZavuvivivuManagementSending.cpp, consumers in
// ZavuvivivuManagementConsumers.cpp.
#include "engineclient/ZavuvivivuManagementImplementation.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "engineclient/BatcherSenderAdapter.h"
#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuInfoImplementation.h"
#include "engineclient/ZavuvivivuStatusImplementation.h"
#include "http/HTTPClientConnector.h"
#include "http/HTTPException.h"
#include "http/HTTPResponse.h"
#include "http/POXReader.h"
#include "http/POXReaderException.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "management/GenericComponentManagementException.h"
#include "message/MessageBatcher.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "transport/ControlConnection.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageTransfer.h"
#include "transport/Request.h"

namespace com::veloq::zavuvivivu::corba {

namespace {

// Engine connections by the receiver they send to, for the messaging
// layer's receiverDisconnected.
std::mutex& registryMutex() {
  static std::mutex* const mutex = new std::mutex;
  return *mutex;
}
std::map<const message::MessageReceiverRemoteInterface*, ZavuvivivuManagementImplementation*>& registry() {
  static auto* const map =
      new std::map<const message::MessageReceiverRemoteInterface*, ZavuvivivuManagementImplementation*>;
  return *map;
}

uint64_t processId() {
  static const uint64_t id = Platform::generateUniqueId();
  return id;
}

std::string chosenName(const char* processName) {
  return processName != nullptr && *processName != '\0' ? processName : "";
}

}  // namespace

ZavuvivivuManagementImplementation::KeepAliveThread::KeepAliveThread(ZavuvivivuManagementImplementation* connection)
    : Thread("ZavuvivivuManagement::keepAliveThread", false, ThreadAttr(262144)), m_connection(connection) {}

void* ZavuvivivuManagementImplementation::KeepAliveThread::run() {
  AutoMutex held(&m_threadMutex);
  while (m_running) {
    m_threadCondition.timedwait(static_cast<unsigned long>(Platform::sysTime() + 5000));
    if (!m_running) break;
    held.release();
    m_connection->isConnected();
    held.reacquire();
  }
  return nullptr;
}

ZavuvivivuManagementImplementation::ZavuvivivuManagementImplementation(const char* host, unsigned short port,
                                                                       bool receiveOnly, bool monitorOnly,
                                                                       bool disconnectSlow, const char* processName)
    : GenericComponentManagementImplementation(host, port, 0),
      m_keepAlive(new KeepAliveThread(this)),
      m_defaultDisconnectSlow(disconnectSlow),
      m_noSending(receiveOnly || monitorOnly),
      m_monitorOnly(monitorOnly),
      m_processName(chosenName(processName)),
      m_host(host != nullptr ? host : ""),
      m_port(port) {
  m_control = transport::ControlConnection::getConnection(m_host.c_str(), port, "ZavuvivivuManagementImplementation",
                                                          controlName());
  m_http = std::make_unique<HTTPClientConnector>(m_host, port, 0);
  m_isReceiver = m_control->isReceiver();
  m_isSender = m_control->isSender();
  const char* type = getType();
  m_isZavuvivivu = type != nullptr && std::string(type) == "zavuvivivu";
  if (!m_isZavuvivivu && !m_isSender && !m_isReceiver) {
    m_control->close();
    throw EngineException("Unable to find any supported management or messaging interfaces on the remote component");
  }
  m_self = IntrusivePtr<ZavuvivivuManagementImplementation>(this, "ZavuvivivuManagementImplementation::self");
}

ZavuvivivuManagementImplementation::~ZavuvivivuManagementImplementation() {
  disconnect();
  stopBatcher();
}

const char* ZavuvivivuManagementImplementation::controlName() const {
  return m_processName.empty() ? message::GetProcessName() : m_processName.c_str();
}

void ZavuvivivuManagementImplementation::init() {
  if (!m_noSending) {
    bool out = false;
    try {
      m_control->connectForSending(this, {}, out);
    } catch (const std::exception& e) {
      throw EngineException(e.what());
    }
    IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = currentReceiver();
    if (receiver) {
      std::lock_guard<std::mutex> lock(registryMutex());
      m_registeredReceiver = receiver.get();
      registry()[m_registeredReceiver] = this;
    }
  }
  m_control->ping();
  const char* type = getType();
  transport::logger->logInfo("Successfully connected to the %s on %s:%d", type != nullptr ? type : "", m_host.c_str(),
                             m_port);
  applyKeepAliveRule();
}

IntrusivePtr<ZavuvivivuManagementImplementation> ZavuvivivuManagementImplementation::senderOf(
    const message::MessageReceiverRemoteInterface* receiver) {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto found = registry().find(receiver);
  if (found == registry().end()) return nullptr;
  return IntrusivePtr<ZavuvivivuManagementImplementation>(found->second, "senderOf");
}

void ZavuvivivuManagementImplementation::applyKeepAliveRule() {
  // Receiving connections keep the component's control connection alive
  // while no consumer has made the component connect back; a receiving
  // connection of a consumer keeps it alive by itself.
  if (m_noSending && !m_sharedReceiver->isConnected()) m_keepAlive.get()->start();
}

void ZavuvivivuManagementImplementation::idle() { applyKeepAliveRule(); }

uint64_t ZavuvivivuManagementImplementation::getRemotePhysicalComponentID() {
  ping();
  const message::ComponentIDTuple ids = m_control->getComponentIDs();
  applyKeepAliveRule();
  return ids.physicalId;
}

IntrusivePtr<message::MessageReceiverRemoteInterface> ZavuvivivuManagementImplementation::currentReceiver() {
  if (!m_control) return nullptr;
  IntrusivePtr<transport::MessageReceiver_Proxy> proxy = m_control->getReceiverProxy("currentReceiver");
  return IntrusivePtr<message::MessageReceiverRemoteInterface>(proxy.get(), "currentReceiver");
}

void ZavuvivivuManagementImplementation::askForAcknowledgement(uint64_t sequence) {
  if (m_acknowledgements.lastNotified() >= sequence || !m_control) return;
  IntrusivePtr<transport::MessageReceiver_Proxy> proxy = m_control->getReceiverProxy("askForAcknowledgement");
  if (!proxy) return;
  try {
    proxy->requestAckUpTo(sequence);
  } catch (const message::MessagingException& e) {
    // Only a hurry-up: the engine's acknowledgement timer still answers,
    // and a lost connection fails the wait that follows.
    transport::logger->logDebug("Could not ask for an acknowledgement of %lu: %s",
                                static_cast<unsigned long>(sequence), e.what());
  }
}

std::string ZavuvivivuManagementImplementation::endpoint() const {
  return (m_host.empty() ? "localhost" : m_host) + ":" + std::to_string(m_port);
}

namespace {

// "3 s", or "2500 ms" for a limit of no whole seconds.
std::string spanOf(unsigned ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

EngineException ZavuvivivuManagementImplementation::lostConnection(const std::string& when) {
  // The caller reports it; the disconnection has nothing left to say to a
  // connection that closed.
  m_silent.store(true);
  std::string reason;
  {
    std::lock_guard<std::mutex> held(m_lostMutex);
    reason = m_lostReason;
  }
  return EngineException(("Problem communicating with the engine on " + endpoint() + ": the connection closed " + when +
                          (reason.empty() ? "" : " (" + reason + ")"))
                             .c_str());
}

void ZavuvivivuManagementImplementation::waitForAcknowledgement(uint64_t sequence, const std::string& pending) {
  // The engine was last heard of when the request had gone out.
  auto heard = std::chrono::steady_clock::now();
  askForAcknowledgement(sequence);
  transport::logger->logDebug("Waiting for sequence number: %lu, lastNotified=%lu",
                              static_cast<unsigned long>(sequence),
                              static_cast<unsigned long>(m_acknowledgements.lastNotified()));
  auto lost = [&] { return lostConnection("before its answer came"); };
  const unsigned limitMs = HTTPClientConnector::answerLimitMs();
  if (limitMs == 0) {
    if (!m_acknowledgements.blockUntil(sequence)) throw lost();
  } else {
    // The limit is one on silence, not on work: an engine that takes long
    // over a request (a large injection compiles for seconds) still answers
    // a ping on another connection, and is waited for; one that answers
    // nothing for the limit (stopped, hung) ends the wait.
    auto silent = [&](const std::string& how) {
      m_silent.store(true);
      // A request that went out whole may still be carried out; one the
      // engine did not take whole will not be, once this side closes.
      std::string outcome;
      if (!pending.empty()) {
        IntrusivePtr<transport::MessageReceiver_Proxy> proxy =
            m_control ? m_control->getReceiverProxy("waitForAcknowledgement") : nullptr;
        outcome = proxy && !proxy->allWritten() ? ": it was not sent whole, so the server will not " + pending
                                                : ": the server may still " + pending;
      }
      return EngineException(("no answer from " + endpoint() + " " + how + outcome).c_str());
    };
    // Silence is counted from when the engine was last heard of, so that
    // the slices and the pings together wait no longer than the limit; a
    // slice takes at most half of what is left, the ping has the rest.
    auto leftMs = [&] {
      const auto silentFor =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - heard).count();
      return silentFor >= limitMs ? 0U : static_cast<unsigned>(limitMs - silentFor);
    };
    for (;;) {
      bool timedOut = false;
      const unsigned left = leftMs();
      if (left == 0) throw silent("within " + spanOf(limitMs));
      if (m_acknowledgements.blockUntil(sequence, std::max(1U, std::min(left / 2, kLifeCheckMs)), timedOut)) break;
      if (!timedOut) throw lost();
      try {
        const unsigned pingLimit = leftMs();
        if (pingLimit == 0) throw silent("within " + spanOf(limitMs));
        std::unique_ptr<HTTPResponse> alive(m_http->requestResponse(HTTPRequest::GET, "/ping", nullptr, pingLimit));
        heard = std::chrono::steady_clock::now();
      } catch (const HTTPNoAnswerException&) {
        throw silent("within " + spanOf(limitMs));
      } catch (const HTTPException& e) {
        // Refused or reset: the engine is gone, and nothing of it waits.
        m_silent.store(true);
        throw EngineException(("Problem communicating with the engine on " + endpoint() +
                               ": it went away before its answer came (" + e.what() + ")")
                                  .c_str());
      }
    }
  }
  transport::logger->logDebug("Done waiting for sequence number: %lu", static_cast<unsigned long>(sequence));
}

void ZavuvivivuManagementImplementation::sendAck(unsigned long sequence, bool replay, unsigned long third) {
  transport::logger->logDebug("ZavuvivivuManagementImplementation::sendAck(%lu,%s, %lu)", sequence,
                              replay ? "true" : "false", third);
  if (replay) {
    transport::logger->logError(
        "ZavuvivivuManagementImplementation::sendAck() - Replay requested - no longer supported");
    return;
  }
  transport::logger->logDebug("Notifying acknowledgement of sequence number: %lu", sequence);
  m_acknowledgements.notify(sequence);
}

void ZavuvivivuManagementImplementation::sendError(unsigned long sequence, ErrorLevel level, const char* text) {
  m_errors.addError(sequence, level, text, false);
}

void ZavuvivivuManagementImplementation::addChannels(const std::vector<std::string>&) {
  transport::logger->logError("Rejecting incoming addChannels() call");
  throw message::MessagingException("addChannels() unsupported by the engine client library");
}

void ZavuvivivuManagementImplementation::removeChannels(const std::vector<std::string>&) {
  transport::logger->logError("Rejecting incoming removeChannels() call");
  throw message::MessagingException("removeChannels() unsupported by the engine client library");
}

void ZavuvivivuManagementImplementation::removeAllChannels() {
  transport::logger->logError("Rejecting incoming removeAllChannels() call");
  throw message::MessagingException("removeAllChannels() unsupported by the engine client library");
}

message::ComponentIDTuple ZavuvivivuManagementImplementation::getComponentIDs() const {
  return message::ComponentIDTuple(processId(), processId());
}

void ZavuvivivuManagementImplementation::logMessagingException(const char* format,
                                                               const message::MessagingException& e) {
  transport::logger->logItem(e.isLogLevelSet() ? e.getLogLevel() : logging::LoggingService::WARN, format, e.what());
}

void ZavuvivivuManagementImplementation::pingInternal(bool reopen) {
  Quiescer::AutoOperation operation(m_quiescer);
  try {
    if (!m_control && reopen)
      m_control = transport::ControlConnection::getConnection(m_host.c_str(), m_port,
                                                              "ZavuvivivuManagementImplementation", controlName());
    if (!m_control) throw EngineException("Problem communicating with engine.");
    m_control->ping();
  } catch (const EngineException&) {
    throw;
  } catch (const message::MessagingException& e) {
    throw EngineException(e.what());
  } catch (const transport::ResponseException& e) {
    throw EngineException(e.what());
  } catch (...) {
    throw EngineException("Problem communicating with engine.");
  }
}

void ZavuvivivuManagementImplementation::ping() { pingInternal(true); }

bool ZavuvivivuManagementImplementation::isConnected() {
  try {
    pingInternal(false);
    return true;
  } catch (const EngineException&) {
    return false;
  }
}

void ZavuvivivuManagementImplementation::rethrowHTTPFailure(const char* unexpected) {
  // The caller's failure says it: a log line at ERROR would say it twice.
  try {
    throw;
  } catch (const HTTPNoAnswerException& e) {
    m_silent.store(true);
    transport::logger->logDebug("%s", e.what());
    throw EngineException(e.what());
  } catch (const HTTPException& e) {
    transport::logger->logDebug("%s", e.what());
    throw EngineException(e.what());
  } catch (const POXReaderException& e) {
    const std::string text = std::string("XML parsing exception: ") + e.what();
    transport::logger->logDebug("%s", text.c_str());
    throw EngineException(text.c_str());
  } catch (const EngineException& e) {
    transport::logger->logDebug("%s", e.what());
    throw;
  } catch (...) {
    throw EngineException(unexpected);
  }
}

void ZavuvivivuManagementImplementation::refuseNotAnEngine(const std::string& refusal) {
  const char* type = getType();
  throw EngineException((refusal + " (the component on " + (m_host.empty() ? "localhost" : m_host) + ":" +
                         std::to_string(m_port) + " is a " + (type != nullptr ? type : "component of unknown type") +
                         ")")
                            .c_str());
}

template <typename Build>
auto ZavuvivivuManagementImplementation::readEngineDocument(const char* what, const char* uri, const char* unexpected,
                                                            Build build) {
  if (!m_isZavuvivivu) refuseNotAnEngine(std::string("Attempt to read engine ") + what + " from a non-zavuvivivu");
  Quiescer::AutoOperation operation(m_quiescer);
  try {
    std::unique_ptr<HTTPResponse> response(m_http->requestResponse(HTTPRequest::GET, uri, nullptr));
    POXReader reader(response->getBody());
    std::string wrongRoot = "Expecting ";
    wrongRoot.append(uri).append(" top-level element to be named veloq-response");
    return build(*reader.checkResponse<POXMap, EngineException>(wrongRoot.c_str()));
  } catch (...) {
    rethrowHTTPFailure(unexpected);
  }
}

ZavuvivivuStatusImplementation* ZavuvivivuManagementImplementation::createStatus() {
  return readEngineDocument("status", "/zavuvivivu/status", "Caught unexpected exception in getStatus()",
                            [](const POXMap& map) { return new ZavuvivivuStatusImplementation(*map.getPropertyMap()); });
}

engine::EngineInfo* ZavuvivivuManagementImplementation::inspectEngine() {
  return readEngineDocument("info", "/zavuvivivu/info", "Caught unexpected exception in inspectEngine()",
                            [](const POXMap& map) -> engine::EngineInfo* { return new engine::ZavuvivivuInfoImplementation(&map); });
}

void ZavuvivivuManagementImplementation::zavuvivivuPing() {
  try {
    std::unique_ptr<HTTPResponse> response(m_http->requestResponse(HTTPRequest::GET, "/zavuvivivu/ping", nullptr));
    POXReader reader(response->getBody());
    reader.checkResponse<POXMap, EngineException>(
        "Expecting /zavuvivivu/ping top-level element to be named veloq-response");
  } catch (const HTTPException& e) {
    throw EngineException(e.what());
  } catch (const POXReaderException& e) {
    throw EngineException((std::string("Caught XML parsing exception in zavuvivivuPing(): ") + e.what()).c_str());
  } catch (const EngineException&) {
    throw;
  } catch (...) {
    throw EngineException("Caught unexpected exception in zavuvivivuPing()");
  }
}

void ZavuvivivuManagementImplementation::closeQuiescer() { m_quiescer.quiesce(); }

void ZavuvivivuManagementImplementation::stopBatcher() {
  if (m_batcher) {
    m_batcher->stop();
    m_batcher = nullptr;
  }
  m_batcherAdapter.reset();
}

void ZavuvivivuManagementImplementation::disconnect() {
  if (Thread* keepAlive = m_keepAlive.get()) keepAlive->stop();
  closeQuiescer();
  // An engine that has gone silent, or whose connection closed, gets no
  // goodbyes: each would wait for it again, and the caller has heard why.
  const bool silent = m_silent.load();
  if (!silent) {
    try {
      flushEvents();
    } catch (const EngineException& e) {
      transport::logger->logWarn("Failed to flush events before disconnect: %s", e.what());
    }
  }
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    if (m_registeredReceiver != nullptr) registry().erase(m_registeredReceiver);
    m_registeredReceiver = nullptr;
  }
  if (m_control) {
    IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = silent ? nullptr : currentReceiver();
    if (receiver) {
      try {
        message::DisconnectSenderFromReceiver(this, receiver.get());
      } catch (const std::exception& e) {
        transport::logger->logWarn("Failed to disconnect from the engine's receiver: %s", e.what());
      }
    }
    try {
      if (silent) {
        // The socket alone: the control connection's own close asks first.
        m_control->transport::Connection::close();
      } else {
        m_control->close();
      }
    } catch (const std::exception& e) {
      transport::logger->logWarn("Failed to close the engine's control connection: %s", e.what());
    }
    m_control = nullptr;
  }
  // May delete this object.
  IntrusivePtr<ZavuvivivuManagementImplementation> self;
  self.swap(m_self);
}

void ZavuvivivuManagementImplementation::senderDisconnected(const char* reason) {
  transport::logger->logDebug("ZavuvivivuManagementImplementation::senderDisconnected/remoteDisconnect - instance %p - %s",
                              static_cast<void*>(this), reason != nullptr ? reason : "");
  // Refused before the waiters wake: whatever they try next is told the
  // connection closed.
  m_quiescer.refuse();
  {
    std::lock_guard<std::mutex> held(m_lostMutex);
    if (m_lostReason.empty() && reason != nullptr) m_lostReason = reason;
  }
  m_acknowledgements.stop();
  if (!m_quiescer.closed()) {
    closeQuiescer();
    stopBatcher();
  }
}

}  // namespace com::veloq::zavuvivivu::corba
