/*
 * Keeps the acknowledgement and flush bookkeeping between a host plugin and its transport.
 * Messages towards the host are filed by id in the open tranche; an AckRequired closes it, and an
 * AckUpTo goes back once it and the tranches before it are acknowledged. Flush events of one batch
 * leave as a single Flush message, whose FlushAck is fanned out into one event per request. One
 * mutex guards the state both directions share. Acknowledgements that come up on the towards-host
 * path wait in a pending list until a poke or the next batch lets the other path collect them.
 */
#include "connectivity/ControlMessageManager.h"

#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "connectivity/Data_tToString.h"
#include "connectivity/LoggableMessage.h"
#include "connectivity/PluginHostClasses.h"
#include "execution/ChannelConfiguration.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/PokeExecutor.h"
#include "execution/SchedulableQueue.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::ChannelConfiguration;
using com::veloq::zavuvivivu::DistributableExecutor;
using com::veloq::zavuvivivu::ZavuvivivuContext;
using com::veloq::zavuvivivu::ZavuvivivuImplementation;
using com::veloq::zavuvivivu::ZavuvivivuString;
using com::veloq::zavuvivivu::ZavuvivivuType;

// These keys serve both directions: lookUp reads them from incoming metadata and controlMessage
// writes them into outgoing metadata.
const data_t ControlMessageManager::MSG_ID("trw.messageId");
const data_t ControlMessageManager::REQUEST_ID("trw.requestId");
const data_t ControlMessageManager::CONTROL_TYPE("trw.control.type");

namespace {

// Every failure towards the host shares one coalescing key, so a transport
// that keeps sending bad control messages fills the log with one line until
// the coalescer next reports.
constexpr const char* kCoalescingKey = "<null-payload control message>";
constexpr const char* kAckRequiredEvent = "com.tarnwell.connectivity.control.AckRequired";
constexpr const char* kFlushAckEvent = "com.tarnwell.connectivity.control.FlushAck";
constexpr int kEventExecutor = 1;

// The cast to unsigned turns a negative tag into a large index, so one bounds test covers both
// ends and an unlisted tag yields "Unknown".
const char* kindName(trw_data_tag tag) {
  const auto index = static_cast<unsigned>(tag);
  return index < std::size(data_t::type_names) ? data_t::type_names[index] : "Unknown";
}

// A borrowed string counts as a string.
trw_data_tag normalisedTag(const data_t& value) {
  return value.type() == trw_borrowed_string ? trw_string : value.type();
}

// The comparison uses the normalised tag but the error names the actual one, so a borrowed string
// passes where a string is expected and is reported under its own type name elsewhere.
void checkTag(const data_t& value, const char* key, trw_data_tag expected, const char* expectedName) {
  if (normalisedTag(value) == expected) return;
  throw std::runtime_error(std::string("The ") + key + " must be " + expectedName + ", " + kindName(value.type()) +
                           " value received.");
}

// The result points into the map, so it is good only while that entry exists; null means the key
// is absent.
const data_t* lookUp(const map_t& metadata, const data_t& key) {
  const auto found = metadata.find(key);
  return found == metadata.end() ? nullptr : &found->second;
}

// The empty payload is what marks a message as control, the same convention processTowardsHost
// tests for. The shared key constants are copied, while the id is consumed.
Message controlMessage(const char* type, const data_t& idKey, data_t&& id) {
  map_t metadata;
  metadata[ControlMessageManager::CONTROL_TYPE.copy()] = data_t(type);
  metadata[idKey.copy()] = std::move(id);
  return Message(data_t(), std::move(metadata));
}

// An event of typeName made from fields (name store read-locked by the
// caller), with one reference for the caller.
DistributableExecutor* makeEvent(const char* typeName, const char* channel, map_t&& fields) {
  data_t payload(std::move(fields));
  auto* event = com::veloq::zavuvivivu::ZavuvivivuEvent::parseLocked(0, typeName, channel, payload, true, false,
                                                                     false, false, nullptr);
  // Without a wrapping flag the result is the event itself.
  return static_cast<DistributableExecutor*>(event);
}

// The count is tested first, so getMemberType is not asked for an index past the end. Types are
// compared by pointer. Callers must pass this check before they read slot(), which they cast
// according to the type proven here.
bool hasFieldOfType(ControlMessageManager::ZavuvivivuEvent* event, unsigned index, ZavuvivivuType* type) {
  return event->numFields() > index && event->getType()->getMemberType(index) == type;
}

}  // namespace

// One open tranche exists from the start. Later code calls tranches.front() and tranches.back()
// without an emptiness check, so the list must never become empty.
ControlMessageManager::ControlMessageManager(HostPluginBase& hostPlugin) : hostPlugin(hostPlugin) {
  tranches.emplace_back();
}

ControlMessageManager::~ControlMessageManager() = default;

// The tag is checked before the raw payload is read as a string. The pointer still belongs to
// value, so a caller that needs the text for longer has to copy it, as ackRequired does.
const char* ControlMessageManager::getWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                                    const char* expectedName) {
  checkTag(value, key, expected, expectedName);
  return value.raw().payload.string;
}

// Only the tag passed as expected is checked, so callers must pass one whose payload really is
// stored as an integer.
int64_t ControlMessageManager::getIntWithTypeCheck(const data_t& value, const char* key, trw_data_tag expected,
                                                   const char* expectedName) {
  checkTag(value, key, expected, expectedName);
  return value.raw().payload.integer;
}

// ---- towards the host ----

void ControlMessageManager::processTowardsHost(Message* first, Message* last, ZavuvivivuEventBatch& batch) {
  bool wakeUp = false;
  {
    // Held for the whole run, so the towards-transport path cannot see tranches halfway through a
    // run of messages.
    std::lock_guard<com::veloq::Mutex> held(mutex);
    for (Message* m = first; m != last; ++m) {
      // The try sits inside the loop so that one bad message is reported and the ones after it are
      // still processed.
      try {
        const map_t& metadata = m->getMetadataMap();
        if (m->getPayload().empty()) {
          const data_t* type = lookUp(metadata, CONTROL_TYPE);
          if (type == nullptr) throw std::runtime_error("Unknown control message");
          controlMessageTowardsHost(getWithTypeCheck(*type, "trw.control.type", trw_string, "string"), metadata,
                                    batch);
        } else if (hostPlugin.reliableTowardsHost) {
          trackMessage(metadata);
        }
      } catch (const std::runtime_error& e) {
        // The metadata carries what the transport received (HTTP headers,
        // cookies, user names): the report shows it masked.
        ZavuvivivuImplementation::logCoalescer.coalesceOrLog(loggableEventText(*m).c_str(), e.what(),
                                                             hostPlugin.chainId.c_str(), kCoalescingKey);
      }
    }
    // Reading and resetting the flag here gives one poke per run, however many AckRequired
    // messages set it. It lies outside the try, so a message that set the flag and then threw
    // still causes the poke.
    wakeUp = std::exchange(wakeUpPending, false);
  }
  // The poke is injected without the lock: the receiver's thread takes the
  // lock while it holds its own queue's, so injecting under it could
  // deadlock against that thread.
  if (wakeUp) wakeUpTransportwards();
}

// Files the message id in the open tranche, the last one. A message without an id passes
// untracked; an id the tranche refuses is thrown to processTowardsHost, which reports it and
// carries on.
void ControlMessageManager::trackMessage(const map_t& metadata) {
  const data_t* idValue = lookUp(metadata, MSG_ID);
  if (idValue == nullptr) return;
  const char* id = getWithTypeCheck(*idValue, "trw.messageId", trw_string, "string");
  if (!tranches.back().track(id)) {
    throw std::runtime_error(std::string("messageId has been used before by this chain (") + id + ")");
  }
}

void ControlMessageManager::controlMessageTowardsHost(const char* type, const map_t& metadata,
                                                      ZavuvivivuEventBatch& batch) {
  const std::string_view kind(type);
  if (kind == "AckRequired") {
    ackRequired(metadata, batch);
  } else if (kind == "FlushAck") {
    flushAck(metadata, batch);
  } else {
    throw std::runtime_error("Unknown control message");
  }
}

// Closes the open tranche under this id, opens a fresh one for the messages that follow, and asks
// the host for an acknowledgement only if the closed tranche still has unacknowledged messages.
void ControlMessageManager::ackRequired(const map_t& metadata, ZavuvivivuEventBatch& batch) {
  const data_t* idValue = lookUp(metadata, MSG_ID);
  if (idValue == nullptr) throw std::runtime_error("trw.messageId not present");
  const std::string id = getWithTypeCheck(*idValue, "trw.messageId", trw_string, "string");
  if (!hostPlugin.reliableTowardsHost) {
    throw std::runtime_error(
        "'AckRequired' is only supported when transport is configured for towards-host reliable messaging. Please "
        "make sure the transport is configured properly.");
  }
  // Must be worked out before the new tranche is appended: at this point size() - 2 is the
  // previously closed tranche, afterwards it would be the one being closed and would match its own
  // id.
  const bool repeated = tranches.size() >= 2 && tranches[tranches.size() - 2].ackRequiredId == id;
  AckRequiredTranche& closing = tranches.back();
  closing.close(id, Platform::sysTimeFloat());
  // Taken now because resolveAckRequiredTranches may remove this tranche, after which closing
  // would dangle.
  const bool alreadyAcked = closing.unackedCount == 0;
  // Appended before resolving, so that removing the closed tranche cannot leave the list empty.
  tranches.emplace_back();
  // This path has no outgoing message list, so any AckUpTo is parked in pendingTowardsTransport,
  // and the flag below asks for the poke that fetches it.
  resolveAckRequiredTranches(pendingTowardsTransport);
  if (!pendingTowardsTransport.empty()) wakeUpPending = true;
  if (!alreadyAcked) {
    map_t fields;
    fields[data_t("chainId")] = data_t(hostPlugin.chainId);
    fields[data_t("messageId")] = data_t(id);
    batch.add(hostPlugin.defaultChannel, makeEvent(kAckRequiredEvent, hostPlugin.defaultChannel.c_str(),
                                                   std::move(fields)));
  }
  // Reported last: the tranche is closed and ROZ told all the same.
  if (repeated) throw std::runtime_error("messageId has been used before by this chain (" + id + ")");
}

// Emits an AckUpTo for each fully acknowledged tranche, oldest first, and stops at the first that
// is not, so the transport gets them in the order of its AckRequired messages. If "m3" and "m6"
// are both complete at the front, out receives m3 then m6, and lastAckDelay ends as the delay of
// m6. The caller must hold the mutex.
void ControlMessageManager::resolveAckRequiredTranches(std::vector<Message>& out) {
  const double now = Platform::sysTimeFloat();
  // There is no end test: the loop relies on the open tranche at the back not reporting itself as
  // fully acknowledged.
  while (tranches.front().fullyAcked()) {
    AckRequiredTranche& oldest = tranches.front();
    lastAckDelay = now - oldest.ackRequiredTime;
    // Built before pop_front, which destroys the tranche that oldest refers to.
    out.push_back(controlMessage("AckUpTo", MSG_ID, data_t(*oldest.ackRequiredId)));
    tranches.pop_front();
  }
}

// Call this without holding the mutex, since the branch for an empty queue set locks it itself.
void ControlMessageManager::wakeUpTransportwards() {
  const std::string channel = CONTROL_CHANNEL_PREFIX + hostPlugin.chainId;
  ChannelConfiguration::QueueSet queues;
  ChannelConfiguration::getQueuesForChannel(channel.c_str(), queues, "ControlMessageManager::ackRequired",
                                            ChannelConfiguration::INPUT_AND_SEND);
  if (queues.empty()) {
    // The chain is being torn down, or its receiver not yet connected: no
    // poke will come, so the messages go with the next batch towards the
    // transport.
    hostPlugin.logger.callLogger(LoggingService::DEBUG, "No queue subscribed to %s to take acknowledgements",
                                 channel.c_str());
    std::lock_guard<com::veloq::Mutex> held(mutex);
    handOverWithNextBatch = true;
    return;
  }
  // One queue is enough: the poke reaches processTowardsTransport as a non-event executor, which
  // then hands over everything pending.
  queues.front()->inject(new com::veloq::zavuvivivu::PokeExecutor(), false);
}

// Emptying the metadata removes the message id, so trackMessage has nothing to file for this
// message and no acknowledgement waits on it.
void ControlMessageManager::messageTowardsHostRejected(Message& m) {
  if (hostPlugin.reliableTowardsHost) m.getMetadataMap() = map_t();
}

// ---- towards the transport ----

void ControlMessageManager::processTowardsTransport(ZavuvivivuEventBatch& batch, std::vector<Message>& out) {
  std::lock_guard<com::veloq::Mutex> held(mutex);
  const size_t prefixLength = std::char_traits<char>::length(CONTROL_EVENT_PACKAGE);
  for (auto& entry : batch.entries()) {
    DistributableExecutor* executor = entry.second;
    if (executor == nullptr) continue;
    // The cast further down to ZavuvivivuEvent depends on this test having turned away every other
    // executor type.
    if (executor->getExecutorType() != kEventExecutor) {
      // A poke: what the host side left for the transport goes now.
      handOverPending(out);
      continue;
    }
    auto* event = static_cast<ZavuvivivuEvent*>(executor);
    const std::string& typeName = event->getType()->getFullName();
    if (typeName.compare(0, prefixLength, CONTROL_EVENT_PACKAGE) != 0) continue;
    try {
      // Only the part after the package prefix is passed on, such as "AckUpTo" or "Flush".
      controlMessageTowardsTransport(typeName.c_str() + prefixLength, event, out);
    } catch (const std::runtime_error& e) {
      hostPlugin.logger.callLogger(LoggingService::WARN, "Problem handling control event of type %s: %s",
                                   typeName.c_str(), e.what());
    }
  }
  // Set when wakeUpTransportwards found no queue to poke. Resetting it here means the fallback
  // runs once per request.
  if (std::exchange(handOverWithNextBatch, false)) handOverPending(out);
  // Runs after the loop so that all flush requests of this batch are in the list and share one
  // message.
  coalescePendingFlushes(out);
}

void ControlMessageManager::handOverPending(std::vector<Message>& out) {
  out.insert(out.end(), std::make_move_iterator(pendingTowardsTransport.begin()),
             std::make_move_iterator(pendingTowardsTransport.end()));
  // Moving the elements out leaves emptied messages behind in the vector; without the clear they
  // would be sent with the next hand-over.
  pendingTowardsTransport.clear();
}

void ControlMessageManager::controlMessageTowardsTransport(const char* typeSuffix, ZavuvivivuEvent* event,
                                                           std::vector<Message>& out) {
  const std::string_view kind(typeSuffix);
  if (kind == "AckUpTo") {
    ackUpTo(event, out);
  } else if (kind == "Flush") {
    flush(event);
  } else {
    throw std::runtime_error("Unknown control message");
  }
}

// Acknowledgement is cumulative: the first tranche that accepts the id also settles all the older
// ones. This already runs on the transport path, so the AckUpTo messages go straight to out and
// need no poke.
void ControlMessageManager::ackUpTo(ZavuvivivuEvent* event, std::vector<Message>& out) {
  if (!hostPlugin.reliableTowardsHost) {
    throw std::runtime_error(
        "'AckUpTo' is only supported when transport is configured for towards-host reliable messaging. Please make "
        "sure the transport is configured properly.");
  }
  if (!hasFieldOfType(event, 0, ZavuvivivuType::stringType)) throw std::runtime_error("Control message malformed");
  auto* text = static_cast<ZavuvivivuString*>(event->slot(0).o);
  const char* id = text == nullptr ? "" : text->getText();
  auto accepting = tranches.begin();
  while (accepting != tranches.end() && !accepting->tryAckUpTo(id)) ++accepting;
  if (accepting == tranches.end()) {
    throw std::runtime_error(std::string("'AckUpTo' seen for unknown message id (") + id + ")");
  }
  // Older tranches are cleared only after one has accepted the id, so an unknown id throws before
  // this step.
  for (auto older = tranches.begin(); older != accepting; ++older) older->clear();
  resolveAckRequiredTranches(out);
}

// ---- flushes ----

void ControlMessageManager::flush(ZavuvivivuEvent* event) {
  if (!hostPlugin.reliableTowardsTransport) {
    throw std::runtime_error(
        "'Flush' is only supported when transport is configured for towards-transport reliable messaging. Please "
        "make sure the transport is configured properly.");
  }
  if (!hasFieldOfType(event, 0, ZavuvivivuType::integerType) ||
      !hasFieldOfType(event, 1, ZavuvivivuType::contextType)) {
    throw std::runtime_error("Control message malformed");
  }
  auto* context = static_cast<ZavuvivivuContext*>(event->slot(1).o);
  pendingFlushes.push_back(
      {event->slot(0).i, context == nullptr ? 0 : static_cast<int64_t>(context->getContextId())});
}

// Turns the flushes of one batch into one message carrying the last request id. Requests 4, 5 and
// 6 become a Flush with id 6, and the group {4, 5, 6} is kept until its FlushAck arrives. The
// early return guarantees that no stored group is empty, which flushAck needs when it calls
// back().
void ControlMessageManager::coalescePendingFlushes(std::vector<Message>& out) {
  if (pendingFlushes.empty()) return;
  // Read before the vector is moved into the group on the next line.
  const int64_t lastId = pendingFlushes.back().requestId;
  coalescedFlushes.push_back({std::move(pendingFlushes)});
  pendingFlushes.clear();
  out.push_back(controlMessage("Flush", REQUEST_ID, data_t(lastId)));
}

// Answers the group whose last request id matches, together with all groups before it. With {4, 5,
// 6}, {7} and {8, 9} outstanding, a FlushAck for 7 answers 4 to 7 and leaves {8, 9}; one for 5
// throws, because 5 ends no group.
void ControlMessageManager::flushAck(const map_t& metadata, ZavuvivivuEventBatch& batch) {
  const data_t* idValue = lookUp(metadata, REQUEST_ID);
  if (idValue == nullptr) throw std::runtime_error("trw.requestId not present");
  const int64_t id = getIntWithTypeCheck(*idValue, "trw.requestId", trw_integer, "integer");
  hostPlugin.logger.callLogger(LoggingService::DEBUG, "Received FlushAck with requestID %ld", id);
  auto found = coalescedFlushes.begin();
  while (found != coalescedFlushes.end() && found->requests.back().requestId != id) ++found;
  if (found == coalescedFlushes.end()) {
    throw std::runtime_error("Received FlushAck with requestID \"" + idValue->apply_visitor(Data_tToString()) +
                             "\" that is not outstanding");
  }
  // One type makes every answer, so they fail together or not at all: a
  // failure leaves the groups outstanding.
  const auto answered = std::next(found);
  for (auto group = coalescedFlushes.begin(); group != answered; ++group) {
    for (const FlushRequest& request : group->requests) {
      map_t fields;
      fields[data_t("requestId")] = data_t(request.requestId);
      // Each answer goes to the context that its own Flush event named, not to the default
      // channel.
      batch.add(request.contextId, makeEvent(kFlushAckEvent, nullptr, std::move(fields)));
    }
  }
  coalescedFlushes.erase(coalescedFlushes.begin(), answered);
}

// ---- status ----

bool ControlMessageManager::isAckLate(double delay, double lastAckDelay) {
  if (lastAckDelay == 0) return delay > FIRST_ACK_DELAY_THRESHOLD;
  return lastAckDelay > 0 && delay > MIN_ACK_DELAY_THRESHOLD && delay > MIN_ACK_DELAY_AVG_MULTIPLIER * lastAckDelay;
}

// Looks at the oldest tranche alone, as it has waited longest. Nothing records that a warning was
// given, so each call repeats it while the acknowledgement stays late.
void ControlMessageManager::logDelayedAckWarning() {
  if (!hostPlugin.reliableTowardsHost) return;
  std::lock_guard<com::veloq::Mutex> held(mutex);
  const AckRequiredTranche& oldest = tranches.front();
  // An open tranche has had no AckRequired yet, so there is neither a start time to measure from
  // nor an id to print below.
  if (oldest.isOpen()) return;
  const double delay = Platform::sysTimeFloat() - oldest.ackRequiredTime;
  if (isAckLate(delay, lastAckDelay)) {
    hostPlugin.logger.callLogger(LoggingService::WARN, "ROZ has not acknowledged events up to message id \"%s\" in %fs",
                                 oldest.ackRequiredId->c_str(), delay);
  }
}

}  // namespace com::tarnwell::connectivity10_11_1
