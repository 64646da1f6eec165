// The engine connection's event consumers and engine-to-engine receive
// links. A consumer becomes a MessagingEventSupplier on the connection's
// shared receiver. The links are generic management requests to the target
// engine, one receive-connection line each ("host [disconnectSlow]
// [parallel] port channel...").
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engineclient/EngineException.h"
#include "engineclient/ZavuvivivuManagementImplementation.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessagingException.h"
#include "transport/PersistentReceivingConnectionManager.h"
#include "vqengineclient/EngineConnection.h"

namespace com::veloq::zavuvivivu::corba {

event::EventSupplier* ZavuvivivuManagementImplementation::connectEventConsumer(event::EventConsumer* consumer,
                                                                               const char* const* channels,
                                                                               bool disconnectSlow) {
  auto refuse = [](const char* text, bool error) {
    if (error) {
      transport::logger->logError("%s", text);
    } else {
      transport::logger->logDebug("%s", text);
    }
    throw EngineException(text);
  };
  if (m_monitorOnly) refuse("Cannot connect receiver over a monitor-only Engine connection", true);
  if (!m_isSender) refuse("No MessageSender interface to connect to", true);
  if (consumer == nullptr) refuse("Null consumer parameter passed to connectEventConsumer().", false);
  Quiescer::AutoOperation operation(m_quiescer);
  if (channels != nullptr && *channels != nullptr) {
    std::string list;
    for (const char* const* c = channels; *c != nullptr; ++c) list += std::string(list.empty() ? "" : ",") + "\"" + *c + "\"";
    transport::logger->logDebug(
        "ZavuvivivuManagementImplementation::connectEventConsumer() Subscribing to channels [%s]", list.c_str());
  } else {
    transport::logger->logDebug(
        "%s", "ZavuvivivuManagementImplementation::connectEventConsumer() Subscribing to wildcard channel");
  }
  try {
    ping();
    return MessagingEventSupplier::connect(this, m_sharedReceiver, consumer, m_control, channels, disconnectSlow);
  } catch (const message::MessagingException& e) {
    throw EngineException(e.what());
  }
}

event::EventSupplier* ZavuvivivuManagementImplementation::connectEventConsumer(event::EventConsumer* consumer,
                                                                               const char* const* channels) {
  return connectEventConsumer(consumer, channels, m_defaultDisconnectSlow);
}

bool ZavuvivivuManagementImplementation::attachAsEventConsumerTo(engine::EngineManagement* source,
                                                                 const char* const* channels, bool disconnectSlow,
                                                                 ConnectMode mode) {
  attachOrDetachAsEventConsumer(source, nullptr, 0, channels, true, disconnectSlow, mode);
  return true;
}

bool ZavuvivivuManagementImplementation::attachAsEventConsumerTo(const char* host, int port,
                                                                 const char* const* channels, bool disconnectSlow,
                                                                 ConnectMode mode) {
  attachOrDetachAsEventConsumer(nullptr, host, port, channels, true, disconnectSlow, mode);
  return true;
}

void ZavuvivivuManagementImplementation::detachAsEventConsumerFrom(engine::EngineManagement* source,
                                                                   const char* const* channels, ConnectMode mode) {
  attachOrDetachAsEventConsumer(source, nullptr, 0, channels, false, false, mode);
}

void ZavuvivivuManagementImplementation::detachAsEventConsumerFrom(const char* host, int port,
                                                                   const char* const* channels, ConnectMode mode) {
  attachOrDetachAsEventConsumer(nullptr, host, port, channels, false, false, mode);
}

std::string ZavuvivivuManagementImplementation::receiveConnectionPrefix(const std::string& host, int port,
                                                                        bool disconnectSlow, ConnectMode mode) {
  std::string line = host + " ";
  if (disconnectSlow) line += "disconnectSlow ";
  if (mode == CONNECT_PARALLEL) line += "parallel ";
  return line + std::to_string(port);
}

void ZavuvivivuManagementImplementation::attachOrDetachAsEventConsumer(engine::EngineManagement* sourceManagement,
                                                                       const char* host, int port,
                                                                       const char* const* channels, bool attach,
                                                                       bool disconnectSlow, ConnectMode mode) {
  // Only a connection of this library can name its engine as the source.
  auto* source = dynamic_cast<ZavuvivivuManagementImplementation*>(sourceManagement);
  if (source == nullptr && host == nullptr) {
    transport::logger->logDebug("%s", "Invalid source");
    throw EngineException("Invalid source");
  }
  Quiescer::AutoOperation operation(m_quiescer);
  // A monitor-only connection has no receiver at all: it is told so before
  // the receiver is looked for.
  if (m_monitorOnly || (source != nullptr && source->m_monitorOnly)) {
    throw EngineException("Cannot attach or detach event consumers to monitor-only Engine connection");
  }
  IntrusivePtr<message::MessageReceiverRemoteInterface> receiver = currentReceiver();
  if (!receiver) throw EngineException("Lost connection to remote MessageReceiver unexpectedly. Removing interfaces.");
  if (m_noSending) {
    throw EngineException("Cannot use receive-only Engine connection to attach or detach that Engine as an EventConsumer");
  }
  if (!m_isReceiver) {
    const char* text = "No local MessageReceiver interface to connect remote sender to";
    transport::logger->logError("%s", text);
    throw EngineException(text);
  }
  std::string sourceHost = host != nullptr ? host : "";
  if (source != nullptr) {
    if (!source->m_isSender) {
      const char* text = "No remote MessageSender interface to connect local receiver to";
      transport::logger->logError("%s", text);
      throw EngineException(text);
    }
    if (host == nullptr) {
      sourceHost = source->m_host;
      port = source->m_port;
    }
  }
  const std::string request = attach ? "addReceiveConnection" : "removeReceiveConnection";
  const std::string prefix = receiveConnectionPrefix(sourceHost, port, disconnectSlow, mode);
  std::vector<std::string> names;
  for (const char* const* c = channels; c != nullptr && *c != nullptr; ++c) names.emplace_back(*c);
  // Attaching with no channels receives the default channel.
  if (attach && names.empty()) names.emplace_back();

  if (mode != CONNECT_PARALLEL) {
    std::string line = prefix;
    for (const std::string& name : names) line += " " + message::PersistentReceivingConnectionManager::escape(name);
    const std::string answer = doRequest(request, {line}, "attachOrDetachAsEventConsumer");
    if (!answer.empty()) throw EngineException(answer.c_str());
    return;
  }
  if (names.empty()) {
    const std::string answer = doRequest(request, {prefix}, "attachOrDetachAsEventConsumer");
    if (!answer.empty()) throw EngineException(answer.c_str());
    return;
  }
  // One request per channel; an error answer does not stop the others.
  std::string lastError;
  for (const std::string& name : names) {
    const std::string line = prefix + " " + message::PersistentReceivingConnectionManager::escape(name);
    std::string answer = doRequest(request, {line}, "attachOrDetachAsEventConsumer");
    if (!answer.empty()) lastError = std::move(answer);
  }
  if (!lastError.empty()) throw EngineException(lastError.c_str());
}

void ZavuvivivuManagementImplementation::setReceiverConnections(
    const std::vector<engine::EngineConnection>& connections) {
  transport::logger->logDebug("%s", "ZavuvivivuManagementImplementation::setReceiverConnections()");
  Quiescer::AutoOperation operation(m_quiescer);
  std::string text;
  for (const engine::EngineConnection& c : connections) {
    text += receiveConnectionPrefix(c.getHost(), c.getPort(), c.getDisconnectSlow(), c.getConnectMode());
    if (c.getChannels().empty()) {
      text += " ";
    } else {
      for (const std::string& name : c.getChannels()) {
        text += " " + message::PersistentReceivingConnectionManager::escape(name);
      }
    }
    text += "\n";
  }
  transport::logger->logDebug(
      "ZavuvivivuManagementImplementation::setReceiverConnections() - Sending request : \"setReceiveConnections\" %s",
      text.c_str());
  const std::string answer = doRequest("setReceiveConnections", {text}, "attachOrDetachAsEventConsumer");
  if (!answer.empty()) {
    transport::logger->logDebug("ZavuvivivuManagementImplementation::setReceiverConnections() - result=<%s>",
                                answer.c_str());
    throw EngineException(answer.c_str());
  }
  transport::logger->logDebug("%s", "ZavuvivivuManagementImplementation::setReceiverConnections() - success");
}

std::vector<engine::EngineConnection> ZavuvivivuManagementImplementation::getReceiverConnections() {
  transport::logger->logDebug("%s", "ZavuvivivuManagementImplementation::getReceiverConnections()");
  Quiescer::AutoOperation operation(m_quiescer);
  const std::string answer = doRequest("getReceiveConnections", {}, "attachOrDetachAsEventConsumer");
  transport::logger->logDebug("ZavuvivivuManagementImplementation::getReceiverConnections() - result=<%s>",
                              answer.c_str());
  std::vector<engine::EngineConnection> links;
  const char* at = answer.c_str();
  while (*at != '\0') {
    std::string host;
    int port = 0;
    bool disconnectSlow = false;
    bool parallel = false;
    std::vector<std::string> channels;
    const char* before = at;
    std::unique_ptr<char, void (*)(void*)> error(
        const_cast<char*>(message::PersistentReceivingConnectionManager::parseConnectionParameters(
            at, host, port, disconnectSlow, parallel, channels, true)),
        std::free);
    if (error || at == before) {
      // A line the parser refuses is skipped; the engine writes well-formed ones.
      const char* end = std::strchr(before, '\n');
      at = end == nullptr ? before + std::strlen(before) : end + 1;
      continue;
    }
    std::vector<const char*> names;
    for (const std::string& name : channels) names.push_back(name.c_str());
    names.push_back(nullptr);
    links.emplace_back(host.c_str(), port, disconnectSlow, parallel ? CONNECT_PARALLEL : CONNECT_LEGACY,
                       names.data());
  }
  return links;
}

}  // namespace com::veloq::zavuvivivu::corba
