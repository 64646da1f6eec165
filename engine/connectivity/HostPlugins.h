// Host plug-ins: the engine end of a chain. HostPluginBase (declared with
// the classes libvqclient reads, connectivity/PluginHostClasses.h) keeps the
// chain's host-side settings, read from the chain definition's first entry
// by configure; HostPluginImpl makes a plug-in's two bridges of one bridge
// pair and connects them to the engine; EventMapHostPlugin adds what only
// "veloq.eventMap" has (its event type default, missing and extra fields,
// reliable messaging, event objects instead of texts).
//
//   auto plugin = std::make_shared<HostPluginImpl<Host,
//   Receiver>>("veloq.eventString", "c");
//   plugin->configure(entryConfiguration);   // std::runtime_error on a bad
//   entry
//
// Thread safety: configured on the creating thread before the plug-in is
// shared; the bridges are made under the chain's lock; only the reliability
// flags change later (atomics).
#ifndef VQENGINE_CONNECTIVITY_HOSTPLUGINS_H
#define VQENGINE_CONNECTIVITY_HOSTPLUGINS_H

#include <memory>
#include <string>

#include "connectivity/ControlMessageManager.h"
#include "connectivity/MsgLibBridges.h"
#include "connectivity/PluginHostClasses.h"

namespace com::tarnwell::connectivity10_11_1 {

// A chain's control channel is this prefix followed by the chain id.
constexpr const char* kChainControlChannelPrefix = ControlMessageManager::CONTROL_CHANNEL_PREFIX;

namespace internal {
// Connects a new MsglibSender for chain to the engine as a sender, quietly,
// and keeps the engine's receiver in it. Throws what the engine throws.
com::veloq::IntrusivePtr<MsglibSender> connectChainSender(Chain& chain, const HostPluginBase& plugin);
// Connects bridge to the engine as a receiver of the plug-in's channels and
// the chain's control channel, after the "Connectivity chain created" line,
// and keeps the engine's sender in it.
void connectChainReceiver(Chain& chain, HostPluginBase& plugin, MsgReceiverTransportSideBridgeBase& bridge);
}  // namespace internal

// A host plug-in whose chain exchanges events through the bridge pair
// HostSideBridge (made from the sender, the plug-in and the chain id) and
// ReceiverBridge (made from the chain and the plug-in), over Base.
template <typename HostSideBridge, typename ReceiverBridge, typename Base = HostPluginBase>
class HostPluginImpl : public Base {
 public:
  using Base::Base;

  std::shared_ptr<HostSideMsglibBridgeBase> createHostSide(Chain& chain,
                                                           const std::shared_ptr<HostPluginBase>& self) override {
    auto sender = internal::connectChainSender(chain, *this);
    return std::make_shared<HostSideBridge>(sender, self, chain.id);
  }
  com::veloq::IntrusivePtr<MsgReceiverTransportSideBridgeBase> createMsgReceiverBridge(
      Chain& chain, const std::shared_ptr<HostPluginBase>& self) override {
    com::veloq::IntrusivePtr<MsgReceiverTransportSideBridgeBase> bridge(new ReceiverBridge(chain, self),
                                                                        "addConnectivityChain");
    internal::connectChainReceiver(chain, *this, *bridge);
    return bridge;
  }
};

// What "veloq.eventMap" adds to the host plug-in's settings.
class EventMapHostPlugin : public HostPluginBase {
 public:
  using HostPluginBase::HostPluginBase;

  // Event objects: type 8 of the messaging layer.
  uint64_t getAcceptedMessageTypeBitmask() override { return 256; }
  // TOWARDS_TRANSPORT sets reliableTowardsTransport, any other direction
  // reliableTowardsHost; never fails.
  void enableReliability(Direction direction) override;
  // defaultEventType, allowMissing and extraFields, then the base's keys.
  bool handleConfigProperty(const std::string& key, const data_t& value) override;
  // Warns about acknowledgements that ROZ is late with.
  void logStatus() override { controlMessageManager.logDelayedAckWarning(); }

  std::string defaultEventType;
  bool allowMissing = false;
  bool extraFields = true;
  // The chain's reliable-messaging bookkeeping; the bridges call it.
  ControlMessageManager controlMessageManager{*this};
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
