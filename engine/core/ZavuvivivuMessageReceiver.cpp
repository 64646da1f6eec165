#include "core/ZavuvivivuMessageReceiver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/ClientIntake.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuMessaging.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "compiler/RequesterWatch.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "message/StringMessage.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Quiescer.h"

namespace com::veloq::message {

using com::veloq::logging::LoggingService;
using zavuvivivu::engineLog;

namespace {
zavuvivivu::ZavuvivivuInterface* engine = nullptr;
struct IdsOrder {
  bool operator()(const ComponentIDTuple& a, const ComponentIDTuple& b) const {
    return a.physicalId != b.physicalId ? a.physicalId < b.physicalId : a.logicalId < b.logicalId;
  }
};
// Never destroyed: a process may exit with senders connected and without
// shutting messaging down, and the messaging threads then still disconnect
// them while the static destructors run.
com::veloq::Mutex& mapMutex = *new com::veloq::Mutex("ZavuvivivuMessageReceiver::mapMutex");
auto& senderToReceiverMap = *new std::map<ComponentIDTuple, std::unique_ptr<ZavuvivivuMessageReceiver>, IdsOrder>;
com::veloq::Quiescer& quiescer = *new com::veloq::Quiescer("ZavuvivivuMessageReceiver::quiescer");

constexpr int kWarning = 2;
constexpr int kError = 3;

std::string nameOf(const ZavuvivivuMessageReceiver::SenderRef& sender) {
  return sender ? sender->getRemoteProcessName() : std::string("Unknown");
}
std::string addressOf(const ZavuvivivuMessageReceiver::SenderRef& sender) {
  return sender ? sender->getRemoteAddress() : std::string("Unknown");
}
const char* cleanly(bool clean) { return clean ? "cleanly" : "uncleanly"; }
}  // namespace

ZavuvivivuMessageReceiver::ZavuvivivuMessageReceiver(const SenderRef& sender, ComponentIDTuple ids,
                                                     std::string processName, bool defaultChannelOnly, bool outOfBand,
                                                     bool client)
    : sender_(sender),
      processName_(std::move(processName)),
      outOfBand_(outOfBand),
      defaultChannelOnly_(defaultChannelOnly),
      client_(client),
      ids_(ids) {}

void ZavuvivivuMessageReceiver::init(zavuvivivu::ZavuvivivuInterface* zavuvivivu) { engine = zavuvivivu; }

std::string ZavuvivivuMessageReceiver::senderLogPrefix(const std::string& processName, unsigned long firstId,
                                                       unsigned long secondId, const std::string& address) {
  char line[1024];
  std::snprintf(line, sizeof line, "External sender \"%s\" <client %lu, connection %lu, address %s>",
                processName.c_str(), firstId, secondId, address.c_str());
  return line;
}

MessageReceiverInterface* ZavuvivivuMessageReceiver::senderConnected(const SenderRef& sender,
                                                                     ConnectionCallbackInterface::ConnectedState& state,
                                                                     bool outOfBand) {
  state.disconnectWhenSlow = false;
  std::string name = nameOf(sender);
  std::string address = addressOf(sender);
  const ComponentIDTuple ids = state.componentIDs;
  if (!outOfBand && engine != nullptr) engine->reportConnection(ids, address.c_str());
  com::veloq::AutoMutex held(&mapMutex);
  if (!outOfBand && !state.quiet) {
    engineLog(LoggingService::INFO, "%s connected",
              senderLogPrefix(name, ids.physicalId, ids.logicalId, address).c_str());
  }
  auto receiver =
      std::make_unique<ZavuvivivuMessageReceiver>(sender, ids, name, state.defaultChannelOnly, outOfBand, state.incoming);
  ZavuvivivuMessageReceiver* made = receiver.get();
  senderToReceiverMap[ids] = std::move(receiver);
  return made;
}

void ZavuvivivuMessageReceiver::senderDisconnected(const SenderRef& sender,
                                                   ConnectionCallbackInterface::DisconnectedState& state) {
  const ComponentIDTuple ids = state.componentIDs;
  std::string name = nameOf(sender);
  std::string address = addressOf(sender);
  std::string prefix = senderLogPrefix(name, ids.physicalId, ids.logicalId, address);
  std::unique_ptr<ZavuvivivuMessageReceiver> gone;
  {
    com::veloq::AutoMutex held(&mapMutex);
    auto found = senderToReceiverMap.find(ids);
    if (found == senderToReceiverMap.end()) {
      engineLog(LoggingService::ERROR, "%s disconnecting %s: Unknown sender trying to disconnect, %s", prefix.c_str(),
                cleanly(state.clean), state.reason.c_str());
      throw MessagingException("Unknown sender trying to disconnect");
    }
    gone = std::move(found->second);
    senderToReceiverMap.erase(found);
    if (!gone->outOfBand_) {
      if (!state.quiet) {
        if (state.clean) {
          engineLog(LoggingService::INFO, "%s disconnected cleanly: %s", prefix.c_str(), state.reason.c_str());
        } else {
          engineLog(LoggingService::WARN, "%s disconnected uncleanly: %s", prefix.c_str(), state.reason.c_str());
        }
      }
      if (engine != nullptr) engine->reportDisconnection(ids, address.c_str());
    }
  }
}

bool ZavuvivivuMessageReceiver::senderDisconnect(ComponentIDTuple ids, bool clean, const char* reason) {
  SenderRef sender;
  std::string prefix;
  {
    com::veloq::AutoMutex held(&mapMutex);
    auto found = senderToReceiverMap.find(ids);
    if (found == senderToReceiverMap.end()) {
      // A management request's id that names no sender is its user's to
      // mend, and the answer tells them: no server error.
      engineLog(LoggingService::INFO, "%s disconnecting %s: Unknown sender trying to disconnect, %s",
                senderLogPrefix("Unknown", ids.physicalId, ids.logicalId, "Unknown").c_str(), cleanly(clean), reason);
      return false;
    }
    sender = found->second->sender_;
    prefix = senderLogPrefix(found->second->processName_, ids.physicalId, ids.logicalId, addressOf(sender));
  }
  engineLog(LoggingService::DEBUG, "%s disconnecting", prefix.c_str());
  if (sender) sender->disconnectFromRemote(clean, reason, true);
  return true;
}

void ZavuvivivuMessageReceiver::populateSenders(generic_component::GenericComponentConnectionSetImplementation& set) {
  com::veloq::AutoMutex held(&mapMutex);
  for (const auto& [ids, receiver] : senderToReceiverMap) {
    const SenderRef& sender = receiver->sender_;
    std::string name = nameOf(sender);
    std::string host = sender ? sender->getRemoteHost() : std::string();
    int port = sender ? sender->getRemotePort() : 0;
    set.addSender(new generic_component::GenericComponentSender(name.c_str(), host.c_str(),
                                                                static_cast<unsigned short>(port), ids.physicalId,
                                                                ids.logicalId, {}));
  }
}

void ZavuvivivuMessageReceiver::shutdown() { quiescer.quiesce(); }

size_t ZavuvivivuMessageReceiver::connectedSenders() {
  com::veloq::AutoMutex held(&mapMutex);
  return senderToReceiverMap.size();
}

ComponentIDTuple ZavuvivivuMessageReceiver::getComponentIDs() const {
  return {::Platform::generateUniqueId(), ZavuvivivuMessaging::logicalID};
}

void ZavuvivivuMessageReceiver::sendBack(const Message& message, int level, const std::string& text) {
  // A sender on its way out hears nothing more.
  if (!sender_ || sender_->isDisconnecting()) return;
  try {
    sender_->sendError(message.last, static_cast<MessageSenderInterface::ErrorLevel>(level), text.c_str());
  } catch (const MessagingException& e) {
    engineLog(LoggingService::WARN,
              level == kWarning
                  ? "ZavuvivivuMessageReceiver.sendWarning() - Failed to send warning message back to sender: %s"
                  : "ZavuvivivuMessageReceiver.sendError() - Failed to send error message back to sender: %s",
              e.what());
  }
}

void ZavuvivivuMessageReceiver::handleEvents(const Message& message) {
  const EventSeq* seq = message.getEventSeq();
  if (seq == nullptr) return;
  if (client_ && zavuvivivu::ClientIntake::closed()) {
    zavuvivivu::ClientIntake::refuse(seq->count);
    return;
  }
  const char* texts[kChunk];
  const char* channels[kChunk];
  unsigned n = 0;
  for (uint64_t i = 0; i < seq->count; ++i) {
    texts[n] = seq->events[i].text.c_str();
    channels[n] = defaultChannelOnly_ ? "" : seq->events[i].channel.c_str();
    if (++n == kChunk) {
      engine->sendEvents(ids_, texts, channels, n, processName_.c_str(), outOfBand_, false);
      n = 0;
    }
  }
  if (n != 0) engine->sendEvents(ids_, texts, channels, n, processName_.c_str(), outOfBand_, false);
}

void ZavuvivivuMessageReceiver::handleInjection(const Message& message, bool& acknowledge) {
  acknowledge = false;
  auto copy = std::make_unique<Message>(message);
  if (!merger_.putFragment(copy.get())) return;
  copy.release();
  ++fragments_;
  if (!merger_.hasCompleteMessage()) return;
  unsigned long seq = 0;
  std::unique_ptr<Message> whole;
  try {
    whole.reset(merger_.getMessage(seq));
  } catch (...) {
    merger_.reset();
    fragments_ = 0;
    throw;
  }
  merger_.reset();
  fragments_ = 0;
  acknowledge = true;
  if (!whole) return;
  const InjectFragment* fragment = whole->getInjectFragment();
  const unsigned char* bytes = fragment != nullptr ? fragment->data : nullptr;
  uint32_t length = fragment != nullptr ? fragment->dataLength : 0;
  const char* fileName = fragment != nullptr ? fragment->filename : nullptr;
  if (client_ && zavuvivivu::ClientIntake::closed()) {
    sendBack(*whole, kError, "the server is stopping: it injects nothing more");
    return;
  }
  zavuvivivu::ZavuvivivuInterface::TextList first, second;
  // A client that gives up before the answer leaves, or a stop that takes
  // nothing more from clients: what it asked for stops being compiled
  // instead of holding memory and the name store (and the stop) to its end.
  SenderRef sender = sender_;
  const bool client = client_;
  zavuvivivu::RequesterWatch::Scope watch([sender, client] {
    return (sender && sender->isDisconnecting()) || (client && zavuvivivu::ClientIntake::closed());
  });
  switch (message.type) {
    case MESSAGETYPE_INJECT_VUZEZEZOVUVER: {
      std::string text(reinterpret_cast<const char*>(bytes), length);
      engine->injectMonitor(text.c_str(), first, second, fileName);
      for (const auto& warning : first) sendBack(*whole, kWarning, warning);
      for (const auto& error : second) sendBack(*whole, kError, error);
      break;
    }
    case MESSAGETYPE_INJECT_ZIVO: {
      std::string error = engine->injectJava(bytes, length, first, fileName);
      for (const auto& warning : first) sendBack(*whole, kWarning, warning);
      if (!error.empty()) sendBack(*whole, kError, error);
      break;
    }
    default: {
      engine->injectVIZ(bytes, length, first, second, fileName);
      for (const auto& warning : second) sendBack(*whole, kWarning, warning);
      for (const auto& error : first) sendBack(*whole, kError, error);
      break;
    }
  }
}

void ZavuvivivuMessageReceiver::showMessage(const Message& message, bool) {
  engineLog(LoggingService::DEBUG, "ZavuvivivuMessageReceiver::sendMessage(%lu,%lu)",
            static_cast<unsigned long>(message.first), static_cast<unsigned long>(message.last));
  bool acknowledge = true;
  // The stop waits for a client's request under way (an injection, a
  // deletion) until it is answered and acknowledged.
  std::optional<zavuvivivu::ClientIntake::Injection> serving;
  switch (message.type) {
    // Events go to the engine, which takes several senders' at once, without
    // this receiver's lock: a sender handing over from several threads does
    // not queue them here.
    case SEND_EVENTS:
      handleEvents(message);
      break;
    case MESSAGETYPE_APPLICATION_SPECIFIC: {
      auto* batch = dynamic_cast<zavuvivivu::ZavuvivivuEventBatch*>(message.getApplicationSpecific());
      if (batch != nullptr) engine->sendEvents(ids_, batch, processName_.c_str(), outOfBand_);
      break;
    }
    default: {
      if (client_) serving.emplace();
      com::veloq::AutoMutex held(&mutex_);
      handleControl(message, acknowledge);
      break;
    }
  }
  if (!acknowledge) return;
  com::veloq::AutoMutex held(&mutex_);
  com::veloq::Quiescer::AutoOperation operation(quiescer);
  engineLog(LoggingService::DEBUG, "ZavuvivivuMessageReceiver::showMessage: %p.sendAck(%lu)",
            static_cast<void*>(sender_.get()), static_cast<unsigned long>(message.last));
  lastAck_ = message.last;
  if (sender_) sender_->sendAck(message.last, false, 0);
}

void ZavuvivivuMessageReceiver::handleControl(const Message& message, bool& acknowledge) {
  switch (message.type) {
    case MESSAGETYPE_INJECT_VUZEZEZOVUVER:
    case MESSAGETYPE_INJECT_ZIVO:
    case MESSAGETYPE_INJECT_VIZ:
      handleInjection(message, acknowledge);
      break;
    case MESSAGETYPE_DELETE_NAME:
    case MESSAGETYPE_FORCEDELETE_NAME: {
      const StringMessage* name = message.getStringMessage();
      const char* text = name != nullptr && name->text != nullptr ? name->text : "";
      std::string error =
          message.type == MESSAGETYPE_DELETE_NAME ? engine->deleteName(text) : engine->forceDeleteName(text);
      if (!error.empty()) sendBack(message, kError, error);
      break;
    }
    case MESSAGETYPE_DELETE_ALL: {
      const std::string error = engine->deleteAllNames();
      if (!error.empty()) sendBack(message, kError, error);
      break;
    }
    default:
      break;
  }
}

void ZavuvivivuMessageReceiver::transferMessage(Message* message, bool ackRequested) {
  std::unique_ptr<Message> owned(message);
  showMessage(*owned, ackRequested);
}

}  // namespace com::veloq::message
