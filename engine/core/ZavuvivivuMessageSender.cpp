#include "core/ZavuvivivuMessageSender.h"

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "core/ZavuvivivuMessaging.h"
#include "management/GenericComponentConnection.h"
#include "management/GenericComponentConnectionSet.h"
#include "message/MessagingException.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/MessageReceiver_Proxy.h"

namespace com::veloq::message {

using com::veloq::logging::LoggingService;
using zavuvivivu::engineLog;

namespace {
double maxOutstandingTime = 0;
unsigned long maxOutstandingBytes = 0;
zavuvivivu::ZavuvivivuInterface* engine = nullptr;
// Never destroyed: a process may exit with receivers connected and without
// shutting messaging down, and the messaging threads then still disconnect
// them while the static destructors run.
com::veloq::Mutex& receiverToSenderMapMutex =
    *new com::veloq::Mutex("ZavuvivivuMessageSender::receiverToSenderMapMutex");
auto& receiverToSenderMap =
    *new std::map<const MessageReceiverRemoteInterface*, std::unique_ptr<ZavuvivivuMessageSender>>;

constexpr double kDefaultSeconds = 10;
constexpr unsigned long kDefaultBytes = 10485760;

std::string nameOf(const ZavuvivivuMessageSender::ReceiverRef& receiver) {
  return receiver ? receiver->getRemoteProcessName() : std::string("Unknown");
}
std::string addressOf(const ZavuvivivuMessageSender::ReceiverRef& receiver) {
  return receiver ? receiver->getRemoteAddress() : std::string("Unknown");
}
const char* cleanly(bool clean) { return clean ? "cleanly" : "uncleanly"; }
std::string listed(const std::vector<std::string>& channels) {
  std::ostringstream out;
  out << channels;
  return out.str();
}
// The final subscriptions of a disconnection line.
std::string finalSubscriptions(const std::vector<std::string>& channels) {
  std::string out;
  for (const auto& channel : channels) {
    if (channel.empty()) return "wildcard";
    if (!out.empty()) out += ", ";
    out += channel;
  }
  return out;
}
}  // namespace

ZavuvivivuMessageSender::ZavuvivivuMessageSender(Bridge bridge, std::string address, const ReceiverRef& receiver,
                                                 std::string processName)
    : bridge_(std::move(bridge)), address_(std::move(address)), receiver_(receiver), processName_(std::move(processName)) {}

void ZavuvivivuMessageSender::init(double time, unsigned long bytes, zavuvivivu::ZavuvivivuInterface* zavuvivivu) {
  maxOutstandingTime = time;
  maxOutstandingBytes = bytes;
  engine = zavuvivivu;
}

std::string ZavuvivivuMessageSender::receiverLogPrefix(const std::string& processName, unsigned long firstId,
                                                       unsigned long secondId, const std::string& address) {
  char line[1024];
  std::snprintf(line, sizeof line, "External receiver \"%s\" <client %lu, connection %lu, address %s>",
                processName.c_str(), firstId, secondId, address.c_str());
  return line;
}

std::string ZavuvivivuMessageSender::receiverLogPrefix() const {
  ComponentIDTuple ids = receiver_ ? receiver_->getComponentIDs() : ComponentIDTuple{};
  return receiverLogPrefix(nameOf(receiver_), ids.physicalId, ids.logicalId, addressOf(receiver_));
}

MessageSenderInterface* ZavuvivivuMessageSender::receiverConnected(const ReceiverRef& receiver,
                                                                   ConnectionCallbackInterface::ConnectedState& state,
                                                                   bool disconnectIfSlow) {
  std::string name = nameOf(receiver);
  std::string address = addressOf(receiver);
  std::string prefix = receiverLogPrefix(name, state.componentIDs.physicalId, state.componentIDs.logicalId, address);
  if (!state.quiet) {
    engineLog(LoggingService::INFO, "%s connected", prefix.c_str());
    if (!state.channels.empty()) {
      engineLog(LoggingService::INFO, "%s subscribed: initially to %s", prefix.c_str(), listed(state.channels).c_str());
    }
  }
  com::veloq::AutoMutex held(&receiverToSenderMapMutex);
  Bridge bridge = engine->addReceiver(receiver, state);
  auto sender = std::make_unique<ZavuvivivuMessageSender>(bridge, address, receiver, name);
  ZavuvivivuMessageSender* made = sender.get();
  receiverToSenderMap[receiver.get()] = std::move(sender);
  if (auto* blocking = dynamic_cast<transport::MessageReceiver_Proxy*>(receiver.get())) {
    blocking->setMaximumOutstanding(disconnectIfSlow, maxOutstandingTime, true, maxOutstandingBytes);
    double seconds = maxOutstandingTime > 0 ? maxOutstandingTime : kDefaultSeconds;
    unsigned long bytes = maxOutstandingBytes != 0 ? maxOutstandingBytes : kDefaultBytes;
    engineLog(LoggingService::INFO, "%s configuration: receiver to be %s after %f seconds or %lu kb if slow%s",
              prefix.c_str(), disconnectIfSlow ? "disconnected" : "blocked", seconds, bytes / 1024,
              disconnectIfSlow != state.disconnectWhenSlow
                  ? " (even though receiver did not request disconnection, due to command line parameter -x or "
                    "--qdisconnect)"
                  : "");
  } else {
    engineLog(LoggingService::DEBUG, "%s configuration: Non-Blocking receiver unable to configure slow-receiver handling",
              prefix.c_str());
  }
  bridge->addChannels(state.channels);
  return made;
}

void ZavuvivivuMessageSender::receiverDisconnected(const ReceiverRef& receiver,
                                                   ConnectionCallbackInterface::DisconnectedState& state) {
  std::string prefix = receiverLogPrefix(nameOf(receiver), state.componentIDs.physicalId,
                                         state.componentIDs.logicalId, addressOf(receiver));
  std::unique_ptr<ZavuvivivuMessageSender> gone;
  {
    com::veloq::AutoMutex held(&receiverToSenderMapMutex);
    auto found = receiverToSenderMap.find(receiver.get());
    if (found == receiverToSenderMap.end()) {
      engineLog(LoggingService::ERROR, "%s disconnected %s: Unknown receiver trying to disconnect; %s", prefix.c_str(),
                cleanly(state.clean), state.reason.c_str());
      throw MessagingException("Unknown receiver trying to disconnect");
    }
    gone = std::move(found->second);
    receiverToSenderMap.erase(found);
  }
  std::string channels = finalSubscriptions(gone->bridge_->getChannels());
  gone->bridge_->disconnect();
  gone.reset();
  if (state.quiet) return;
  if (state.clean) {
    engineLog(LoggingService::INFO, "%s disconnected cleanly: %s; final channel subscriptions: [%s]", prefix.c_str(),
              state.reason.c_str(), channels.c_str());
  } else {
    engineLog(LoggingService::WARN, "%s disconnected uncleanly: %s; final channel subscriptions: [%s]", prefix.c_str(),
              state.reason.c_str(), channels.c_str());
  }
}

bool ZavuvivivuMessageSender::receiverDisconnect(ComponentIDTuple ids, bool clean, const char* reason) {
  ReceiverRef receiver;
  std::vector<std::string> channels;
  {
    com::veloq::AutoMutex held(&receiverToSenderMapMutex);
    for (const auto& [remote, sender] : receiverToSenderMap) {
      ComponentIDTuple theirs = sender->receiver_ ? sender->receiver_->getComponentIDs() : ComponentIDTuple{};
      if (theirs.physicalId == ids.physicalId && theirs.logicalId == ids.logicalId) {
        receiver = sender->receiver_;
        channels = sender->bridge_->getChannels();
        break;
      }
    }
  }
  if (!receiver) {
    // A management request's id that names no receiver is its user's to
    // mend, and the answer tells them: no server error.
    engineLog(LoggingService::INFO,
              "%s disconnecting %s: Unknown receiver trying to disconnect; %s; final channel subscriptions: [%s]",
              receiverLogPrefix("Unknown", ids.physicalId, ids.logicalId, "Unknown").c_str(), cleanly(clean), reason,
              listed(channels).c_str());
    return false;
  }
  engineLog(LoggingService::DEBUG, "%s disconnecting %s: %s",
            receiverLogPrefix(nameOf(receiver), ids.physicalId, ids.logicalId, addressOf(receiver)).c_str(),
            cleanly(clean), reason);
  receiver->disconnectFromRemote(clean, reason, true);
  return true;
}

void ZavuvivivuMessageSender::populateReceivers(generic_component::GenericComponentConnectionSetImplementation& set) {
  com::veloq::AutoMutex held(&receiverToSenderMapMutex);
  for (const auto& [remote, sender] : receiverToSenderMap) {
    const ReceiverRef& receiver = sender->receiver_;
    ComponentIDTuple ids = receiver ? receiver->getComponentIDs() : ComponentIDTuple{};
    auto* blocking = dynamic_cast<transport::MessageReceiver_Proxy*>(receiver.get());
    std::vector<std::string> channels = sender->bridge_->getChannels();
    std::vector<const char*> names;
    bool wildcard = false;
    for (const auto& channel : channels) wildcard = wildcard || channel.empty();
    if (!wildcard) {
      for (const auto& channel : channels) names.push_back(channel.c_str());
    }
    names.push_back(nullptr);
    std::string host = receiver ? receiver->getRemoteHost() : std::string();
    int port = receiver ? receiver->getRemotePort() : 0;
    set.addReceiver(new generic_component::GenericComponentReceiver(
        nameOf(receiver).c_str(), host.c_str(), static_cast<unsigned short>(port), ids.physicalId, ids.logicalId, {},
        blocking != nullptr && blocking->isSlow(), blocking != nullptr && blocking->willDisconnectIfSlow(),
        names.data()));
  }
}

bool ZavuvivivuMessageSender::eventsQueued(const MessageSenderInterface* sender) {
  com::veloq::AutoMutex held(&receiverToSenderMapMutex);
  for (const auto& [remote, ours] : receiverToSenderMap) {
    if (ours.get() == sender) return ours->hasEventsQueued();
  }
  return false;
}

uint64_t ZavuvivivuMessageSender::getNumConsumers() { return engine != nullptr ? engine->getNumConsumers() : 0; }
uint64_t ZavuvivivuMessageSender::getNumEventsSent() { return engine != nullptr ? engine->getNumEventsSent() : 0; }

void ZavuvivivuMessageSender::sendAck(unsigned long sequence, bool replayRequested, unsigned long lowest) {
  bridge_->sendAck(sequence, replayRequested, lowest);
}

void ZavuvivivuMessageSender::sendError(unsigned long, ErrorLevel level, const char* text) {
  static const int levels[] = {LoggingService::DEBUG, LoggingService::INFO, LoggingService::WARN,
                               LoggingService::ERROR, LoggingService::FATAL};
  int index = static_cast<int>(level);
  if (index < 0 || index > 4) return;
  engineLog(levels[index], "Response received from receiver %p: %s", static_cast<void*>(receiver_.get()),
            text != nullptr ? text : "");
}

void ZavuvivivuMessageSender::addChannels(const std::vector<std::string>& channels) {
  engineLog(LoggingService::DEBUG, "ZavuvivivuMessageSender::addChannels(%p, %s)", static_cast<void*>(receiver_.get()),
            listed(channels).c_str());
  bridge_->addChannels(channels);
  engineLog(LoggingService::INFO, "%s added subscriptions: to %s", receiverLogPrefix().c_str(), listed(channels).c_str());
}

void ZavuvivivuMessageSender::removeChannels(const std::vector<std::string>& channels) {
  engineLog(LoggingService::DEBUG, "ZavuvivivuMessageSender::removeChannels(%p, %s)",
            static_cast<void*>(receiver_.get()), listed(channels).c_str());
  bridge_->removeChannels(channels);
  engineLog(LoggingService::INFO, "%s removed subscriptions: to %s", receiverLogPrefix().c_str(),
            listed(channels).c_str());
}

void ZavuvivivuMessageSender::removeAllChannels() {
  engineLog(LoggingService::DEBUG, "ZavuvivivuMessageSender::removeAllChannels(%p)", static_cast<void*>(receiver_.get()));
  bridge_->removeAllChannels();
  engineLog(LoggingService::INFO, "%s unsubscribed: from all channels", receiverLogPrefix().c_str());
}

ComponentIDTuple ZavuvivivuMessageSender::getComponentIDs() const {
  return {::Platform::generateUniqueId(), ZavuvivivuMessaging::logicalID};
}

}  // namespace com::veloq::message
