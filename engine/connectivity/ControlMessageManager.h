// ControlMessageManager: reliable messaging of one chain whose host plug-in
// is "veloq.eventMap". Control messages are connectivity messages with an
// empty payload and a "trw.control.type" in their metadata; control events
// are ROZ events whose type begins CONTROL_EVENT_PACKAGE. The manager
// recognises both, in both directions, and keeps the bookkeeping:
//
// - Towards the host (acknowledgement): the transport labels messages with
//   "trw.messageId" and now and then sends "AckRequired" naming an id. ROZ
//   gets an AckRequired event on the host plug-in's default channel and
//   answers with an AckUpTo event; once everything up to an AckRequired is
//   acknowledged, an "AckUpTo" control message goes back to the transport.
//   Ids are kept in tranches (AckRequiredTranche), one per AckRequired still
//   outstanding plus the open one. AckUpTo messages that arise on the host
//   side wait in a pending list until a poke of the chain control channel's
//   queue brings them to the transport side.
// - Towards the transport (flush): the Flush events of one batch of engine
//   output become one "Flush" control message carrying the last request id;
//   the transport's "FlushAck" answers every request of that batch and of
//   every older one still outstanding, each with a FlushAck event to the
//   context that asked.
//
//   // host-side bridge, name store read-locked, after converting [b, e):
//   manager.processTowardsHost(b, e, batch);
//   // transport-side bridge, after converting the batch's events into out:
//   manager.processTowardsTransport(batch, out);
//
// Problems with a control message or event are logged, never thrown: towards
// the host through the engine's log coalescer, towards the transport as a
// WARN on the host plug-in's logger; the walk goes on.
//
// Thread safety: processTowardsHost, processTowardsTransport and
// logDelayedAckWarning each hold mutex ("ControlMessageManager") for their
// whole run (the poke of the chain control channel's queue follows the
// release) and may be called from any thread; messageTowardsHostRejected
// touches only its argument.
#ifndef VQENGINE_CONNECTIVITY_CONTROLMESSAGEMANAGER_H
#define VQENGINE_CONNECTIVITY_CONTROLMESSAGEMANAGER_H

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "connectivity/AckRequiredTranche.h"
#include "connectivity/Message.h"
#include "connectivity/data_t.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuEvent;
class ZavuvivivuEventBatch;
}  // namespace com::veloq::zavuvivivu

namespace com::tarnwell::connectivity10_11_1 {

class HostPluginBase;

class ControlMessageManager {
 public:
  using ZavuvivivuEvent = com::veloq::zavuvivivu::ZavuvivivuEvent;
  using ZavuvivivuEventBatch = com::veloq::zavuvivivu::ZavuvivivuEventBatch;

  // Metadata keys of connectivity messages.
  static const data_t MSG_ID;        // "trw.messageId"
  static const data_t REQUEST_ID;    // "trw.requestId"
  static const data_t CONTROL_TYPE;  // "trw.control.type"
  // A chain's control channel is this prefix followed by the chain id.
  static constexpr const char* CONTROL_CHANNEL_PREFIX = "com.tarnwell.connectivity.chaincontrol.";
  static constexpr const char* CONTROL_EVENT_PACKAGE = "com.tarnwell.connectivity.control.";
  // Delayed-acknowledgement warning: after the first resolution, more than
  // this many seconds and more than the multiplier times the last delay;
  // before it, more than FIRST_ACK_DELAY_THRESHOLD.
  static constexpr double MIN_ACK_DELAY_THRESHOLD = 5.0;
  static constexpr double MIN_ACK_DELAY_AVG_MULTIPLIER = 2.0;
  static constexpr double FIRST_ACK_DELAY_THRESHOLD = 60.0;

  // One Flush event's request: the id ROZ gave and the context to answer.
  struct FlushRequest {
    int64_t requestId;
    int64_t contextId;
  };
  // The Flush requests of one batch towards the transport, answered together.
  struct CoalescedFlushes {
    std::vector<FlushRequest> requests;
  };

  // hostPlugin owns the manager and outlives it; its chain id, default
  // channel, reliability flags and logger are read when needed.
  explicit ControlMessageManager(HostPluginBase& hostPlugin);
  ~ControlMessageManager();
  ControlMessageManager(const ControlMessageManager&) = delete;
  ControlMessageManager& operator=(const ControlMessageManager&) = delete;

  // Walks messages [first, last) that the host-side bridge has just
  // converted (their events are already in batch): control messages become
  // events appended to batch, ids of ordinary messages are tracked under
  // towards-host reliability. The caller holds the name store's read locks
  // (events are made by type name). Only std::runtime_error is handled here.
  void processTowardsHost(Message* first, Message* last, ZavuvivivuEventBatch& batch);
  // Walks a batch of engine output for the chain after the transport-side
  // bridge converted its ordinary events into out: control events become
  // control messages appended to out, a poke hands over the pending
  // AckUpTo messages, and the batch's Flush requests end out as one Flush.
  void processTowardsTransport(ZavuvivivuEventBatch& batch, std::vector<Message>& out);
  // For a message the host-side bridge could not convert: under towards-host
  // reliability its metadata is emptied so that its id is never tracked.
  void messageTowardsHostRejected(Message& m);
  // WARN when ROZ has been slow to acknowledge the oldest outstanding
  // AckRequired; the chain's status logging calls it.
  void logDelayedAckWarning();
  // Whether ROZ is late: the oldest AckRequired has waited delay seconds and
  // the last resolved one took lastAckDelay (0: none resolved yet).
  static bool isAckLate(double delay, double lastAckDelay);

  // The value as a string (tags 5 and 10) or integer (tag 3) when its tag
  // is expected; else std::runtime_error "The <key> must be <expectedName>,
  // <actual kind> value received."
  static const char* getWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                      const char* expectedName);
  static int64_t getIntWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                     const char* expectedName);

 private:
  void controlMessageTowardsHost(const char* type, const map_t& metadata, ZavuvivivuEventBatch& batch);
  void trackMessage(const map_t& metadata);
  void ackRequired(const map_t& metadata, ZavuvivivuEventBatch& batch);
  void flushAck(const map_t& metadata, ZavuvivivuEventBatch& batch);
  void resolveAckRequiredTranches(std::vector<Message>& out);
  void wakeUpTransportwards();
  void controlMessageTowardsTransport(const char* typeSuffix, ZavuvivivuEvent* event, std::vector<Message>& out);
  void ackUpTo(ZavuvivivuEvent* event, std::vector<Message>& out);
  void flush(ZavuvivivuEvent* event);
  void handOverPending(std::vector<Message>& out);
  void coalescePendingFlushes(std::vector<Message>& out);

  HostPluginBase& hostPlugin;
  // Oldest first; never empty, only the last is open.
  std::deque<AckRequiredTranche> tranches;
  // AckUpTo messages made towards the host, for the next poke.
  std::vector<Message> pendingTowardsTransport;
  // The walk towards the host left messages pending: poke once unlocked.
  bool wakeUpPending = false;
  // No queue could be poked: the next walk towards the transport hands the
  // pending messages over.
  bool handOverWithNextBatch = false;
  com::veloq::Mutex mutex{"ControlMessageManager"};
  // Groups sent to the transport and not yet acknowledged, oldest first.
  std::vector<CoalescedFlushes> coalescedFlushes;
  // The Flush requests of the batch being walked.
  std::vector<FlushRequest> pendingFlushes;
  // Seconds between the AckRequired and the resolution of the most recently
  // resolved tranche; 0 before the first.
  double lastAckDelay = 0;
};

}  // namespace com::tarnwell::connectivity10_11_1

#endif
