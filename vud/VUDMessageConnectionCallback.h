// VUDMessageConnectionCallback: the adapter's link to the messaging layer.
// Its construction starts messaging under the adapter's identity and process
// name ("<component> (vud -p <port> <configuration file's base name>)");
// startServer opens the adapter's port to engines and tools. Components that
// connect as senders get dynamic receiving connections, those that connect
// as receivers dynamic sending connections. It also holds the adapter's
// session with the OV messaging product: realms and properties file (fixed
// once accepted), the channels subscribed there and the default channel for
// events that name none.
//
// Thread safety: the connection callbacks arrive on the messaging layer's
// threads; configureOV runs on the configuring thread. The static
// getDefaultChannel and sendingToChannel run on sending threads: they read
// the one instance, its default channel and its session under a mutex that
// configuration and destruction take too.
#ifndef VQIAF_VUDMESSAGECONNECTIONCALLBACK_H
#define VQIAF_VUDMESSAGECONNECTIONCALLBACK_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "message/ConnectionCallbackInterface.h"
#include "transport/OVApplication.h"
#include "vqiaf/vq_iaf_export.h"

struct HighLevelEngineClient;
struct OVTransportProperties;
struct SemanticMapperInternal;

namespace com::veloq::engine_ov {
class OVInterface;
}

class VQ_IAF_API VUDMessageConnectionCallback : public com::veloq::message::ConnectionCallbackInterface,
                                                public com::veloq::engine_ov::OVApplication {
 public:
  // Starts messaging; throws MessagingException when it cannot.
  VUDMessageConnectionCallback(unsigned long logicalId, HighLevelEngineClient* hlec, SemanticMapperInternal** mapper,
                               const char* configPath, const char* componentName);
  // Stops management and messaging.
  ~VUDMessageConnectionCallback() override;

  VUDMessageConnectionCallback(const VUDMessageConnectionCallback&) = delete;
  VUDMessageConnectionCallback& operator=(const VUDMessageConnectionCallback&) = delete;

  // False (logged) when the port cannot be opened.
  bool startServer();
  // Null on success, else a refusal (static text).
  const char* configureOV(const OVTransportProperties* props);
  void shutdownOV();

  com::veloq::message::ComponentIDTuple getComponentIDs() const;
  uint64_t getPhysicalID() const { return getComponentIDs().physicalId; }
  uint64_t getLogicalID() const { return getComponentIDs().logicalId; }
  const std::string& processName() const { return processName_; }

  // The one instance's default channel; empty without one.
  static std::string getDefaultChannel();
  // Looks a channel up in the OV session when there is one; throws its
  // failures.
  static void sendingToChannel(const std::string& channel);
  // The process name made from these parts.
  static std::string makeProcessName(const char* componentName, int port, const char* configPath);

  // --- ConnectionCallbackInterface ---
  com::veloq::message::MessageReceiverInterface* senderConnected(
      com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface> sender,
      ConnectedState& state) override;
  com::veloq::message::MessageSenderInterface* receiverConnected(
      com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface> receiver,
      ConnectedState& state) override;
  void senderDisconnected(com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface> sender,
                          DisconnectedState& state) override;
  void receiverDisconnected(com::veloq::IntrusivePtr<com::veloq::message::MessageReceiverRemoteInterface> receiver,
                            DisconnectedState& state) override;
  com::veloq::message::MessageReceiverInterface* connectOutOfBandSender(
      com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface> sender) override;
  void disconnectOutOfBandSender(com::veloq::IntrusivePtr<com::veloq::message::MessageSenderRemoteInterface> sender,
                                 bool clean) override;

  // --- OVApplication ---
  bool subscribedToChannel(const std::string& channel) override;
  com::veloq::message::ConnectionCallbackInterface* getConnectionCallbacks() override { return this; }
  uint64_t eventsQueuedForSender(com::veloq::message::MessageSenderInterface* sender) override;

 private:
  HighLevelEngineClient* const hlec_;
  SemanticMapperInternal** const mapper_;
  std::string realms_;
  std::string propertiesFile_;
  std::shared_ptr<com::veloq::engine_ov::OVInterface> ov_;
  std::set<std::string> subscribers_;  // under the instance mutex
  std::string defaultChannel_;         // under the instance mutex
  std::string processName_;
};

#endif
