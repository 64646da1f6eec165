/*
 * Starts messaging for the adapter and turns the messaging layer's connect and disconnect
 * callbacks into receiver and sender connection objects. The C functions wrap one callback object,
 * so VQ_IMCC_Ctor() must succeed before those that take its pointer are used. Static calls from
 * sending threads reach the most recently constructed object through instance, under
 * instanceMutex. configureOV() creates the OV session once and afterwards changes just the
 * channels and the default channel. A sender's disconnection goes to the reconnecting manager as
 * well as to the receiver connection.
 */
#include "VUDMessageConnectionCallback.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <vector>

#include "VUDConnectionManager.h"
#include "VUDMessageReceiverConnection.h"
#include "VUDMessageSenderConnection.h"
#include "management/Management.h"
#include "message/ChannelList.h"
#include "message/MessageReceiverRemoteInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "message/MessagingException.h"
#include "transport/MessageTransfer.h"
#include "transport/OVInterface.h"
#include "vqengineclient/engine_client.h"
#include "vqiaf/VUD_Log.h"
#include "vqiaf/vq_EngineConnections.h"
#include "vqiaf/vq_hlec.h"

using com::veloq::IntrusivePtr;
using com::veloq::engine_ov::OVInterface;
using com::veloq::message::ComponentIDTuple;
using com::veloq::message::MessageReceiverRemoteInterface;
using com::veloq::message::MessageSenderRemoteInterface;

namespace {

// Guards instance and the instance's OV fields that sending threads read.
std::mutex instanceMutex;
// The constructor overwrites this, so the latest object wins; the destructor clears it only if it
// still points to the object being destroyed.
VUDMessageConnectionCallback* instance = nullptr;
// Whether the instance has an OV session: lets sending skip the mutex in the
// common case of none.
std::atomic<bool> ovPresent{false};

// The using declaration is needed because argument-dependent lookup on a std::vector of
// std::string searches namespace std, not com::veloq::message.
std::string printed(const std::vector<std::string>& channels) {
  std::ostringstream out;
  using com::veloq::message::operator<<;
  out << channels;
  return out.str();
}

// A backslash counts only when the path has no slash: "C:\conf\a.xml" gives "a.xml", and
// "conf/a.xml" gives the same. A path without either is returned whole. The result points into the
// argument and lives no longer than it.
const char* baseName(const char* path) {
  if (const char* slash = std::strrchr(path, '/')) return slash + 1;
  if (const char* backslash = std::strrchr(path, '\\')) return backslash + 1;
  return path;
}

}  // namespace

// For example, "Orders", 15903 and "/opt/conf/a.xml" give "Orders (vud -p 15903 a.xml)". The name
// parts may be null.
std::string VUDMessageConnectionCallback::makeProcessName(const char* componentName, int port, const char* configPath) {
  return std::string(componentName != nullptr ? componentName : "") + " (vud -p " + std::to_string(port) + " " +
         baseName(configPath != nullptr ? configPath : "") + ")";
}

VUDMessageConnectionCallback::VUDMessageConnectionCallback(unsigned long logicalId, HighLevelEngineClient* hlec,
                                                           SemanticMapperInternal** mapper, const char* configPath,
                                                           const char* componentName)
    : hlec_(hlec), mapper_(mapper) {
  const unsigned long physicalId = com::veloq::message::GetComponentPhysicalID();
  processName_ = makeProcessName(componentName, hlec != nullptr ? hlec->adapterPort : 0, configPath);
  // A logical ID of 0 means that the physical ID serves as both. Messaging receives this object
  // before instance is set, so a callback that arrives early must not depend on instance.
  com::veloq::message::InitMessageTransfer(physicalId, logicalId != 0 ? logicalId : physicalId, this,
                                           processName_.c_str());
  std::lock_guard<std::mutex> held(instanceMutex);
  instance = this;
}

VUDMessageConnectionCallback::~VUDMessageConnectionCallback() {
  {
    std::lock_guard<std::mutex> held(instanceMutex);
    if (instance == this) {
      instance = nullptr;
      ovPresent.store(false);
    }
    // A thread inside sendingToChannel() may still hold its own reference; the session is then
    // destroyed when that thread lets go, not here.
    ov_.reset();
  }
  com::veloq::management::ShutdownManagement();
  com::veloq::message::ShutdownMessageTransfer(true);
}

bool VUDMessageConnectionCallback::startServer() {
  try {
    com::veloq::message::StartMessagingServer(static_cast<unsigned short>(hlec_ != nullptr ? hlec_->adapterPort : 0));
  } catch (const com::veloq::message::MessagingException& e) {
    VUD_LogError("Unable to start server: %s", e.what());
    return false;
  }
  return true;
}

ComponentIDTuple VUDMessageConnectionCallback::getComponentIDs() const {
  const uint64_t physical = com::veloq::message::GetComponentPhysicalID();
  return ComponentIDTuple(physical, physical);
}

std::string VUDMessageConnectionCallback::getDefaultChannel() {
  std::lock_guard<std::mutex> held(instanceMutex);
  return instance != nullptr ? instance->defaultChannel_ : std::string();
}

// Copies the session pointer under the mutex and does the lookup outside it. The copy keeps the
// session alive if the callback object is destroyed meanwhile, and a slow lookup does not hold up
// other threads that need the mutex.
void VUDMessageConnectionCallback::sendingToChannel(const std::string& channel) {
  if (!ovPresent.load()) return;
  std::shared_ptr<OVInterface> session;
  {
    std::lock_guard<std::mutex> held(instanceMutex);
    if (instance != nullptr) session = instance->ov_;
  }
  if (session) OVInterface::channelLookup(channel, true);
}

bool VUDMessageConnectionCallback::subscribedToChannel(const std::string& channel) {
  std::lock_guard<std::mutex> held(instanceMutex);
  return subscribers_.count(channel) != 0;
}

// The result is a flag, not a count: 7 queued events give 1, an empty queue gives 0. A null sender
// or one of another class also gives 0.
uint64_t VUDMessageConnectionCallback::eventsQueuedForSender(com::veloq::message::MessageSenderInterface* sender) {
  auto* connection = dynamic_cast<VUDMessageSenderConnection*>(sender);
  return connection != nullptr && connection->getNumQueued() != 0 ? 1 : 0;
}

com::veloq::message::MessageReceiverInterface* VUDMessageConnectionCallback::senderConnected(
    IntrusivePtr<MessageSenderRemoteInterface> sender, ConnectedState& state) {
  VUD_LogInfo(state.incoming ? "Sender %s connected from %s, channels %s" : "Connected to sender %s at %s, channels %s",
              sender->getRemoteProcessName().c_str(), sender->getRemoteAddress().c_str(),
              printed(state.channels).c_str());
  VUDMessageReceiverConnection::ptr_t connection = VUDMessageReceiverConnection::senderConnected(
      sender, state.channels, state.disconnectWhenSlow, state.localFlag, false);
  // The new connection is resumed only while receiving is not stopped. Otherwise, or without a
  // client, it stays in the state its constructor gave it until one of the resume functions
  // reaches it.
  if (hlec_ != nullptr && __atomic_load_n(&hlec_->receiveStopped, __ATOMIC_ACQUIRE) == 0) connection->resume();
  return connection.get();  // the registry holds it
}

com::veloq::message::MessageSenderInterface* VUDMessageConnectionCallback::receiverConnected(
    IntrusivePtr<MessageReceiverRemoteInterface> receiver, ConnectedState& state) {
  VUD_LogInfo(state.incoming ? "Receiver %s connected from %s, channels %s"
                             : "Connected to receiver %s at %s, channels %s",
              receiver->getRemoteProcessName().c_str(), receiver->getRemoteAddress().c_str(),
              printed(state.channels).c_str());
  return VUDMessageSenderConnection::receiverConnected(receiver.get(), state.channels, state.disconnectWhenSlow);
}

void VUDMessageConnectionCallback::senderDisconnected(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                                      DisconnectedState& state) {
  receiveConnectionsSenderDisconnected(sender, state);
  VUD_LogInfo("Sender %s physical ID %lu disconnected (%sclean): %s", sender->getRemoteProcessName().c_str(),
              static_cast<unsigned long>(state.componentIDs.physicalId), state.clean ? "" : "not ",
              state.reason.c_str());
  VUDMessageReceiverConnection::senderDisconnected(sender.get());
}

void VUDMessageConnectionCallback::receiverDisconnected(IntrusivePtr<MessageReceiverRemoteInterface> receiver,
                                                        DisconnectedState& state) {
  VUD_LogInfo("Receiver %s physical ID %lu disconnected (%sclean): %s", receiver->getRemoteProcessName().c_str(),
              static_cast<unsigned long>(state.componentIDs.physicalId), state.clean ? "" : "not ",
              state.reason.c_str());
  VUDMessageSenderConnection::receiverDisconnected(receiver.get());
}

com::veloq::message::MessageReceiverInterface* VUDMessageConnectionCallback::connectOutOfBandSender(
    IntrusivePtr<MessageSenderRemoteInterface> sender) {
  // The last argument marks the connection as out of band, so it takes no host or port from the
  // sender. Unlike senderConnected(), this does not resume it; VQ_IMRC_ResumeOOB() does that for
  // such connections.
  return VUDMessageReceiverConnection::senderConnected(sender, {}, false, false, true).get();
}

void VUDMessageConnectionCallback::disconnectOutOfBandSender(IntrusivePtr<MessageSenderRemoteInterface> sender,
                                                             bool clean) {
  // No DisconnectedState is passed in here, so one is built from the sender's own IDs, in order
  // that the reconnecting manager is told just as in senderDisconnected().
  DisconnectedState state;
  state.componentIDs = sender->getComponentIDs();
  state.clean = clean;
  receiveConnectionsSenderDisconnected(sender, state);
  VUDMessageReceiverConnection::senderDisconnected(sender.get());
}

// The first call with properties creates the session. Later calls must repeat the same realms and
// properties file, or they are refused before anything is changed; what they may change is the
// channel list and the default channel. Null properties are accepted only while there is no
// session, and then just clear the default channel.
const char* VUDMessageConnectionCallback::configureOV(const OVTransportProperties* props) {
  const std::string realms = props != nullptr && props->realms != nullptr ? props->realms : "";
  const std::string properties = props != nullptr && props->propertiesFile != nullptr ? props->propertiesFile : "";
  if (ov_) {
    if (props == nullptr) return "cannot disable OV configuration during reconfiguration";
    if (realms != realms_) return "cannot change OV realms during reconfiguration";
    if (properties != propertiesFile_) return "cannot change OV properties during reconfiguration";
  } else {
    if (props == nullptr) {
      std::lock_guard<std::mutex> held(instanceMutex);
      defaultChannel_.clear();
      return nullptr;
    }
    try {
      auto session = std::make_shared<OVInterface>(realms.c_str(), properties, this);
      {
        // A session whose init fails stays: a later configuration is a
        // reconfiguration of it.
        std::lock_guard<std::mutex> held(instanceMutex);
        ov_ = session;
        if (instance == this) ovPresent.store(true);
      }
      // Runs without instanceMutex, as do the channel lookups below: subscribedToChannel() locks
      // that non-recursive mutex, so a callback to it on this thread would otherwise deadlock.
      session->init();
    } catch (const std::exception& e) {
      VUD_LogFatal("OV interface: Cannot initialise OV session - %s", e.what());
      return "cannot initialise OV session";
    }
    VUD_LogInfo("OV interface: OV config success");
  }
  realms_ = realms;
  propertiesFile_ = properties;
  {
    // The list replaces the earlier one rather than adding to it. Until the loop below has
    // refilled it, subscribedToChannel() can answer false for a channel that is in both.
    std::lock_guard<std::mutex> held(instanceMutex);
    subscribers_.clear();
  }
  // The array ends at a null entry, and a null array means no channels. props cannot be null here,
  // since both branches above return in that case.
  for (size_t i = 0; props->channels != nullptr && props->channels[i] != nullptr; ++i) {
    const std::string channel = props->channels[i];
    {
      // Inserted before its lookup, so that subscribedToChannel() already answers true if it is
      // asked during the lookup.
      std::lock_guard<std::mutex> held(instanceMutex);
      subscribers_.insert(channel);
    }
    try {
      OVInterface::channelLookup(channel, false);
    } catch (const std::exception& e) {
      VUD_LogFatal("OV interface: Channel \"%s\" lookup failed - %s", channel.c_str(), e.what());
      // Channels handled so far stay subscribed and the default channel keeps its old value. With
      // a, b and c where b fails, the set holds a and b, and c is never tried.
      return "cannot perform channel lookup";
    }
  }
  // Set last, so sending threads see the new default only once every lookup has succeeded.
  std::lock_guard<std::mutex> held(instanceMutex);
  defaultChannel_ = props->defaultChannel != nullptr ? props->defaultChannel : "";
  return nullptr;
}

// Closes the session but keeps the object, which the destructor releases later. Without a session,
// or with one that was never initialised, nothing happens.
void VUDMessageConnectionCallback::shutdownOV() {
  if (ov_ && ov_->isInitialised()) ov_->close();
}

extern "C" {

VUDMessageConnectionCallback* VQ_IMCC_Ctor(uint64_t logicalId, HighLevelEngineClient* hlec,
                                           SemanticMapperInternal** mapper, const char* configPath,
                                           const char* clientConfigFile, const char* componentName) {
  // The parameters have to be set before the engine initialises below. A file named a.cfg gives
  // "ConfigFile=a.cfg;".
  if (clientConfigFile != nullptr) {
    const std::string params = std::string("ConfigFile=") + clientConfigFile + ";";
    VQ_SetEngineParams(params.c_str());
  }
  VQ_EngineInitNoMessaging("VUD");
  // Null is the one sign of failure for the caller, whether the engine or messaging failed to
  // start; only the latter is logged here.
  if (VQ_CheckException()) return nullptr;
  try {
    return new VUDMessageConnectionCallback(logicalId, hlec, mapper, configPath, componentName);
  } catch (const std::exception& e) {
    VUD_LogInfo("Error initialising messaging: %s", e.what());
    return nullptr;
  }
}

void VQ_IMCC_Dtor(VUDMessageConnectionCallback* callback) { delete callback; }

bool VQ_IMCC_StartServer(VUDMessageConnectionCallback* callback) { return callback->startServer(); }

uint64_t VQ_IMCC_GetPhysicalID(VUDMessageConnectionCallback* callback) { return callback->getPhysicalID(); }

uint64_t VQ_IMCC_GetLogicalID(VUDMessageConnectionCallback* callback) { return callback->getLogicalID(); }

const char* VQ_IMCC_Configure(VUDMessageConnectionCallback* callback, OVTransportProperties* ov) {
  return callback->configureOV(ov);
}

char* VQ_IMCC_FlushOVCache(const char* channel) {
  std::vector<std::string> channels;
  // A null or empty name leaves the list empty; otherwise it holds that one channel. The caller
  // has to free the returned text, which on failure is the exception's message.
  if (channel != nullptr && channel[0] != '\0') channels.emplace_back(channel);
  try {
    return strdup(OVInterface::flushCache(channels).c_str());
  } catch (const std::exception& e) {
    return strdup(e.what());
  }
}

void preShutdownConnections(VUDMessageConnectionCallback* callback) {
  if (callback != nullptr) callback->shutdownOV();
}

}  // extern "C"
