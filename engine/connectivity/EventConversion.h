// EventConversion: the bridges of the two host plug-ins, which turn
// connectivity messages into the engine's events and back.
//
// Towards the host (the chain's last element hands a batch to the host side):
//   - HostSideMsglibBridge_Strings ("veloq.eventString"): each string
//     payload becomes an event text on the message's channel;
//   - HostSideMsglibBridge_Maps ("veloq.eventMap"): each map payload becomes
//     an event of the type its "trw.type" names (else the plug-in's
//     defaultEventType); messages without payload are control messages,
//     which the plug-in's ControlMessageManager handles.
// Both hand the engine units of at most 1000 events, numbered on over the
// bridge's life. One bad message never stops a batch: it is skipped with a
// DEBUG line (a string message without payload), a WARN line (a payload of
// the wrong kind) or a report to the engine's event-parse failure log.
// Every message text in those lines has its secrets masked.
//
// Towards the transport (the engine delivers the events sent to the chain's
// channels):
//   - MsgReceiverTransportSideBridge_Strings: each event text becomes a
//     string payload, with "trw.channel" and, when the text has a "(", the
//     type name before it as "trw.type";
//   - MsgReceiverTransportSideBridge_Maps: each event becomes a map of its
//     fields with "trw.channel" and "trw.type"; control events go to the
//     ControlMessageManager, which may add control messages.
// The whole unit goes to the chain's first element towards the transport
// as one batch; when that throws, the WARN "Exception sending batch of
// events towards transport: %s" is logged and the exception goes back to
// the engine, the unit unacknowledged.
//
// Thread safety: the string host side converts the batches of several
// threads side by side once the host is ready, each into a unit of its own;
// the map host side runs under its bridgeMutex (see
// HostSideMsglibBridgeBase) and holds the name store's read locks for the
// whole call. The receivers' showMessage runs on the engine
// thread that sends to the chain.
#ifndef VQENGINE_CONNECTIVITY_EVENTCONVERSION_H
#define VQENGINE_CONNECTIVITY_EVENTCONVERSION_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "connectivity/HostPlugins.h"
#include "connectivity/MsgLibBridges.h"
#include "threads/Mutex.h"
#include "types/NameStore.h"

namespace com::veloq::message {
class EventSeq;
}
namespace com::veloq::zavuvivivu {
class ZavuvivivuEventBatch;
}

namespace com::tarnwell::connectivity10_11_1 {

class HostSideMsglibBridge_Strings : public HostSideMsglibBridgeBase {
 public:
  // Its units carry an EventSeq of room for kUnitSize event texts.
  HostSideMsglibBridge_Strings(const com::veloq::IntrusivePtr<MsglibSender>& sender,
                               const std::shared_ptr<HostPluginBase>& hostPlugin, const std::string& chainId);

  void consumeEventsLocked(Message* begin, Message* end) override;
  // Converts into a unit of this call's own: a spare one, else a new one,
  // kept as spare afterwards.
  bool consumeEventsConcurrently(Message* begin, Message* end) override;

 private:
  void consume(com::veloq::message::Message& unit, Message* begin, Message* end);
  uint64_t convertUnit(com::veloq::message::EventSeq& events, Message* first, Message* last);

  // Units of calls that have ended, for the next ones (as many as have
  // ever run at once).
  com::veloq::Mutex spareUnitsMutex_{"HostSideMsglibBridge_Strings::spareUnits"};
  std::vector<std::unique_ptr<com::veloq::message::Message>> spareUnits_;
};

class HostSideMsglibBridge_Maps : public HostSideMsglibBridgeBase {
 public:
  // hostPlugin is a "veloq.eventMap" plug-in (std::bad_cast otherwise). Its
  // units carry a ZavuvivivuEventBatch with room for kUnitSize events.
  HostSideMsglibBridge_Maps(const com::veloq::IntrusivePtr<MsglibSender>& sender,
                            const std::shared_ptr<HostPluginBase>& hostPlugin, const std::string& chainId);

  // Holds the name store's read locks, recorded in the unit's batch, for the
  // whole call, the hand-over of every unit included.
  void consumeEventsLocked(Message* begin, Message* end) override;

 private:
  com::veloq::zavuvivivu::ZavuvivivuEventBatch& batch();
  uint64_t convertUnit(Message* first, Message* last);

  EventMapHostPlugin& mapPlugin_;
  com::veloq::zavuvivivu::NameStoreReadLock nameStoreRead_{true, false};
};

class MsgReceiverTransportSideBridge_Strings : public MsgReceiverTransportSideBridgeBase {
 public:
  using MsgReceiverTransportSideBridgeBase::MsgReceiverTransportSideBridgeBase;

  // A unit of event texts (an EventSeq).
  void showMessage(const com::veloq::message::Message& message, bool) override;
};

class MsgReceiverTransportSideBridge_Maps : public MsgReceiverTransportSideBridgeBase {
 public:
  // hostPlugin is a "veloq.eventMap" plug-in (std::bad_cast otherwise).
  MsgReceiverTransportSideBridge_Maps(Chain& chain, const std::shared_ptr<HostPluginBase>& hostPlugin);

  // A unit of event objects (a ZavuvivivuEventBatch). An entry that cannot
  // be converted is skipped with the WARN "Unable to convert event of type
  // %s: %s".
  void showMessage(const com::veloq::message::Message& message, bool) override;

 private:
  EventMapHostPlugin& mapPlugin_;
};

// The two host plug-ins as HostPluginBase::createHostPlugin makes them:
// "veloq.eventString" and "veloq.eventMap".
using HostPluginEventStrings = HostPluginImpl<HostSideMsglibBridge_Strings, MsgReceiverTransportSideBridge_Strings>;
using HostPluginEventMaps =
    HostPluginImpl<HostSideMsglibBridge_Maps, MsgReceiverTransportSideBridge_Maps, EventMapHostPlugin>;

}  // namespace com::tarnwell::connectivity10_11_1

#endif
