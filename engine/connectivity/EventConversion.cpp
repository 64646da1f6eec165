/*
 * Converts batches between connectivity messages and the engine's own forms, text events or typed
 * map events, in both directions. Towards the host, a consume call has its range worked through in
 * units, and convertUnit fills the unit and returns how many entries it holds. Towards the
 * transport, showMessage builds a list of messages and sends it to the chain between a received
 * and a handled report. An item that fails to convert is logged and left out while the rest go on,
 * whereas a failed send is logged and rethrown. The maps bridges also pass each range or batch to
 * the plug-in's control message manager, after the ordinary conversion.
 */
#include "connectivity/EventConversion.h"

#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

#include "connectivity/ControlMessageManager.h"
#include "connectivity/LoggableMessage.h"
#include "connectivity/Metadata.h"
#include "connectivity/get.h"
#include "execution/ZavuvivivuEventBatch.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "message/EventMessage.h"
#include "message/EventSeq.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::logging::LoggingService;
using com::veloq::zavuvivivu::ZavuvivivuEvent;
using com::veloq::zavuvivivu::ZavuvivivuEventBatch;
using com::veloq::zavuvivivu::ZavuvivivuImplementation;

namespace {

// Compared with getExecutorType() in the maps' showMessage; entries of another type are passed
// over without a log line.
constexpr int kEventExecutor = 1;
// What the event-parse failure log gets for a map message that names no
// type, and the key under which its repeats are only counted: the text cut
// after "found".
const std::string kNoTypeError = std::string("No \"") + Metadata::HOST_MESSAGE_TYPE +
                                 "\" found in message metadata, cannot create an event with no type";
const std::string kNoTypeKey = kNoTypeError.substr(0, kNoTypeError.find(" found") + std::strlen(" found"));

// Both string tags count as text, since convertUnit reads payload.string the same way for either.
bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

// Compares only as many characters as the prefix has; a shorter text differs at its terminator and
// gives false. Neither pointer may be null.
bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// The cast to unsigned turns a negative tag into a very large index, so one comparison catches
// tags on both sides of the table.
const char* kindName(const data_t& value) {
  const auto index = static_cast<unsigned>(value.type());
  return index < std::size(data_t::type_names) ? data_t::type_names[index] : "Unknown";
}

void warnUnsupportedPayload(HostPluginBase& plugin, const Message& message, const char* expected) {
  auto& logger = plugin.logger;
  // Checked first so that the message text is not built when WARN is off.
  if (!logger.isEnabled(LoggingService::WARN)) return;
  logger.callLogger(LoggingService::WARN,
                    "Unsupported payload type %s being passed from connectivity chain %s (should be a %s) in %s",
                    kindName(message.getPayload()), plugin.chainId, expected, loggableMessageText(message));
}

// An event-parse failure of message, for the engine's log coalescer.
void reportUnparsable(const Message& message, const char* error, const std::string& chainId, const std::string& key) {
  // The maps bridge passes the event type as key, still empty if the failure came before the type
  // was read; the strings bridge passes an empty key.
  ZavuvivivuImplementation::logCoalescer.coalesceOrLog(loggableEventText(message).c_str(), error, chainId.c_str(), key);
}

// A metadata entry that the bridge makes.
void putMetadata(map_t& metadata, const data_t& key, data_t&& value) {
  // The keys passed in are shared constants, so the entry gets a copy of the key, while the value
  // is moved in.
  metadata.maybe_insert(std::pair<data_t, data_t>(key.copy(), std::move(value)));
}

// Hands messages to the chain; its failure is logged and goes back to the
// engine.
void sendTowardsTransport(MsgReceiverTransportSideBridgeBase& bridge, std::vector<Message>& messages) {
  try {
    bridge.transportSide->sendBatchTowardsTransport(messages.data(), messages.data() + messages.size());
  } catch (...) {
    ConnectivityManager::handleException(bridge.hostPlugin->logger, LoggingService::WARN, true,
                                         "Exception sending batch of events towards transport: %s");
    // Rethrowing leaves showMessage before messageHandledByChain, so a batch whose send failed is
    // not reported as handled.
    throw;
  }
}

}  // namespace

// ---- towards the host, strings ----

HostSideMsglibBridge_Strings::HostSideMsglibBridge_Strings(const com::veloq::IntrusivePtr<MsglibSender>& sender,
                                                           const std::shared_ptr<HostPluginBase>& hostPlugin,
                                                           const std::string& chainId)
    : HostSideMsglibBridgeBase(new com::veloq::message::EventSeq(0, kUnitSize, true), sender, hostPlugin, chainId) {}

// Works in the bridge's single batchMessage, so two of these calls must not overlap;
// consumeEventsConcurrently takes a unit of its own instead.
void HostSideMsglibBridge_Strings::consumeEventsLocked(Message* begin, Message* end) {
  consume(batchMessage, begin, end);
}

// Each call converts into a private unit taken from spareUnits_, so calls can overlap. The mutex
// covers only taking and returning a unit, not the conversion. The pool grows to the largest
// number of calls that ran at once and is not trimmed here.
bool HostSideMsglibBridge_Strings::consumeEventsConcurrently(Message* begin, Message* end) {
  std::unique_ptr<com::veloq::message::Message> unit;
  {
    std::lock_guard<com::veloq::Mutex> held(spareUnitsMutex_);
    if (!spareUnits_.empty()) {
      unit = std::move(spareUnits_.back());
      spareUnits_.pop_back();
    }
  }
  if (!unit) unit = std::make_unique<com::veloq::message::Message>(0, new com::veloq::message::EventSeq(0, kUnitSize, true));
  // Given back however the hand-over ends; the next call empties it first.
  struct GiveBack {
    // giveBack is declared after unit and so is destroyed before it, which keeps the reference
    // valid here, also when consume throws.
    ~GiveBack() {
      std::lock_guard<com::veloq::Mutex> held(bridge.spareUnitsMutex_);
      bridge.spareUnits_.push_back(std::move(unit));
    }
    HostSideMsglibBridge_Strings& bridge;
    std::unique_ptr<com::veloq::message::Message>& unit;
  } giveBack{*this, unit};
  consume(*unit, begin, end);
  return true;
}

void HostSideMsglibBridge_Strings::consume(com::veloq::message::Message& unit, Message* begin, Message* end) {
  com::veloq::message::EventSeq& events = *unit.getEventSeq();
  events.reset();
  hostPlugin->logger.callLogger(LoggingService::DEBUG, "Handling batch of %lu events",
                                static_cast<unsigned long>(end - begin));
  // The first callback converts a part of the range into events and returns the fill; the second
  // empties events so that the same storage can be refilled.
  consumeInUnits(
      unit, begin, end, [this, &events](Message* first, Message* last) { return convertUnit(events, first, last); },
      [&events] { events.reset(); });
}

// Returns the number of events in the sequence, not of messages walked: after a reset, five
// messages of which one is empty and one carries a map give 3. Slots are not bounds-checked here,
// so the range must not hold more messages than the sequence has free slots.
uint64_t HostSideMsglibBridge_Strings::convertUnit(com::veloq::message::EventSeq& events, Message* first,
                                                  Message* last) {
  auto& logger = hostPlugin->logger;
  for (Message* message = first; message != last; ++message) {
    // The try sits inside the loop so that one bad message costs only itself.
    try {
      const char* channel = getChannel(message->getMetadataMap());
      const data_t& payload = message->getPayload();
      if (payload.empty()) {
        logger.callLogger(LoggingService::DEBUG, "Dropping event with null payload");
        continue;
      }
      if (!isString(payload)) {
        warnUnsupportedPayload(*hostPlugin, *message, "string");
        continue;
      }
      const char* text = payload.raw().payload.string;
      com::veloq::message::EventMessage& event = events.events[events.count];
      // A string payload with a null pointer still becomes an event, with empty text; only an
      // empty payload is dropped.
      event.text.set(text != nullptr ? text : "");
      event.channel.set(channel);
      // Assigned for both outcomes because slots are reused from unit to unit.
      event.hidden = startsWith(channel, com::veloq::message::HIDDEN_CHANNEL);
      // Raised only once the slot is complete; if a step above throws, the next message overwrites
      // the half-filled slot.
      ++events.count;
    } catch (const std::exception& e) {
      reportUnparsable(*message, e.what(), chainId, std::string());
    }
  }
  return events.count;
}

// ---- towards the host, maps ----

HostSideMsglibBridge_Maps::HostSideMsglibBridge_Maps(const com::veloq::IntrusivePtr<MsglibSender>& sender,
                                                     const std::shared_ptr<HostPluginBase>& hostPlugin,
                                                     const std::string& chainId)
    : HostSideMsglibBridgeBase(new ZavuvivivuEventBatch(kUnitSize), sender, hostPlugin, chainId),
      mapPlugin_(dynamic_cast<EventMapHostPlugin&>(*hostPlugin)) {}

ZavuvivivuEventBatch& HostSideMsglibBridge_Maps::batch() {
  // The static cast holds because the constructor gave batchMessage a ZavuvivivuEventBatch.
  return *static_cast<ZavuvivivuEventBatch*>(batchMessage.getApplicationSpecific());
}

void HostSideMsglibBridge_Maps::consumeEventsLocked(Message* begin, Message* end) {
  ZavuvivivuEventBatch& events = batch();
  events.clear();
  // The engine gives the locks up around its injections and takes them
  // back; they are released here, with the batch's record of them, however
  // the call ends.
  struct NameStoreHeld {
    NameStoreHeld(com::veloq::zavuvivivu::NameStoreReadLock& locks, ZavuvivivuEventBatch& batch)
        : locks(locks), batch(batch) {
      // The batch learns of the locks only once they are held, and the destructor clears that
      // record before releasing them. Keep both orders.
      locks.acquire();
      batch.setLock(&locks);
    }
    ~NameStoreHeld() {
      batch.setLock(nullptr);
      locks.release();
    }
    com::veloq::zavuvivivu::NameStoreReadLock& locks;
    ZavuvivivuEventBatch& batch;
  } held(nameStoreRead_, events);
  hostPlugin->logger.callLogger(LoggingService::DEBUG, "Handling batch of %lu events",
                                static_cast<unsigned long>(end - begin));
  // Must stay within the lifetime of held: convertUnit makes events by type name and calls the
  // manager, and both need the name store's read locks.
  consumeInUnits(
      batchMessage, begin, end, [this](Message* first, Message* last) { return convertUnit(first, last); },
      [&events] { events.clear(); });
}

// Ordinary messages become events first, then the manager walks the same range for control
// messages and ids. The result counts all entries in the batch, the manager's included: starting
// empty, two good maps and one control message that yields one event give 3.
uint64_t HostSideMsglibBridge_Maps::convertUnit(Message* first, Message* last) {
  ZavuvivivuEventBatch& events = batch();
  auto& logger = hostPlugin->logger;
  for (Message* message = first; message != last; ++message) {
    data_t& payload = message->getPayload();
    // Without payload it is a control message: the manager's walk sees it.
    if (payload.empty()) continue;
    // Declared outside the try so that the handler can use whatever was read as the coalescing
    // key.
    std::string type;
    try {
      map_t& metadata = message->getMetadataMap();
      const char* channel = getChannel(metadata);
      auto named = metadata.find(Metadata::DATA_HOST_MESSAGE_TYPE);
      // The default applies only when the metadata has no type entry. An entry holding an empty
      // string is not replaced by it and ends in the check below.
      type = named != metadata.end() ? get<std::string>(named->second) : mapPlugin_.defaultEventType;
      if (type.empty()) {
        ZavuvivivuImplementation::logCoalescer.coalesceOrLog("", kNoTypeError.c_str(), chainId.c_str(), kNoTypeKey);
        continue;
      }
      if (payload.type() != trw_map) {
        warnUnsupportedPayload(*hostPlugin, *message, "map");
        continue;
      }
      com::veloq::zavuvivivu::Executor* event = ZavuvivivuEvent::parseLocked(
          0, type, channel, payload, true, false, mapPlugin_.allowMissing, mapPlugin_.extraFields, &metadata);
      logger.callLogger(LoggingService::DEBUG, "Delivering event %s to channel %s", type, channel);
      events.add(std::string(channel), static_cast<ZavuvivivuEvent*>(event));
    } catch (const std::exception& e) {
      reportUnparsable(*message, e.what(), chainId, type);
      // Has to come before processTowardsHost, which reads the metadata of this same message to
      // track its id, and after the report, which still needs the message whole.
      mapPlugin_.controlMessageManager.messageTowardsHostRejected(*message);
    }
  }
  // Runs after the loop, so control events follow the ordinary ones of the range: data A, control
  // C, data B enter the batch as A, B, then C's event.
  mapPlugin_.controlMessageManager.processTowardsHost(first, last, events);
  return events.entries().size();
}

// ---- towards the transport, strings ----

void MsgReceiverTransportSideBridge_Strings::showMessage(const com::veloq::message::Message& message, bool) {
  messageReceivedFromZavuvivivu(message.last);
  // Another message type leaves events null and count 0, so nothing is converted.
  const com::veloq::message::EventSeq* events =
      message.type == com::veloq::message::SEND_EVENTS ? message.getEventSeq() : nullptr;
  const uint64_t count = events != nullptr ? events->count : 0;
  std::vector<Message> messages;
  messages.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const com::veloq::message::EventMessage& event = events->events[i];
    const char* text = event.text.data;
    map_t metadata;
    putMetadata(metadata, Metadata::DATA_CHANNEL, data_t(event.channel.data));
    // The type name of an event's text form is the text before its "(".
    if (const char* open = text != nullptr ? std::strchr(text, '(') : nullptr) {
      // For the text pkg.Tick("A",5) the parenthesis is at offset 8, which gives pkg.Tick. Null
      // text, or text without a parenthesis, gets no type entry.
      putMetadata(metadata, Metadata::DATA_HOST_MESSAGE_TYPE, data_t(text, static_cast<size_t>(open - text)));
    }
    messages.emplace_back(data_t(text), std::move(metadata));
  }
  sendTowardsTransport(*this, messages);
  messageHandledByChain(message.last);
}

// ---- towards the transport, maps ----

MsgReceiverTransportSideBridge_Maps::MsgReceiverTransportSideBridge_Maps(
    Chain& chain, const std::shared_ptr<HostPluginBase>& hostPlugin)
    : MsgReceiverTransportSideBridgeBase(chain, hostPlugin),
      mapPlugin_(dynamic_cast<EventMapHostPlugin&>(*hostPlugin)) {}

void MsgReceiverTransportSideBridge_Maps::showMessage(const com::veloq::message::Message& message, bool) {
  messageReceivedFromZavuvivivu(message.last);
  // A message without an event batch leaves this null; it is then only reported as received and
  // handled, and the manager is not called.
  auto* batch = message.type == com::veloq::message::MESSAGETYPE_APPLICATION_SPECIFIC
                    ? dynamic_cast<ZavuvivivuEventBatch*>(message.getApplicationSpecific())
                    : nullptr;
  std::vector<Message> messages;
  if (batch != nullptr) {
    messages.reserve(batch->entries().size());
    for (const auto& [target, executor] : batch->entries()) {
      // Set before the try so that the handler can name the type; it stays "<unknown>" when the
      // failure comes before the event's type is read.
      const char* typeName = "<unknown>";
      try {
        // The throw goes to the handler below, which turns it into a WARN for this entry and lets
        // the loop continue.
        if (executor == nullptr) throw std::runtime_error("Emit to string used to send event");
        if (executor->getExecutorType() != kEventExecutor) continue;
        auto* event = dynamic_cast<ZavuvivivuEvent*>(executor);
        if (event == nullptr) continue;
        auto* type = event->getEventType();
        typeName = type->getFullName().c_str();
        // Control events are left to processTowardsTransport, which walks the same batch;
        // converting them here too would send them twice.
        if (startsWith(typeName, ControlMessageManager::CONTROL_EVENT_PACKAGE)) continue;
        std::shared_ptr<HostPluginBase> plugin = chain->getHostPlugin();
        com::veloq::zavuvivivu::ZavuvivivuType::DataSerialiseArgs settings;
        settings.extraFields = dynamic_cast<EventMapHostPlugin&>(*plugin).extraFields;
        data_t payload = type->toDataGraph(com::veloq::zavuvivivu::ZavuvivivuValue::fromObject(event), settings);
        const std::string* channel = std::get_if<std::string>(&target);
        // Reached only by ordinary events, since control events were skipped above whatever their
        // target. The entry is dropped with a WARN.
        if (channel == nullptr) throw std::runtime_error("Event sent to a context cannot leave through a chain");
        map_t metadata;
        putMetadata(metadata, Metadata::DATA_CHANNEL, data_t(*channel));
        putMetadata(metadata, Metadata::DATA_HOST_MESSAGE_TYPE, data_t(typeName));
        // Appended as the last step, so an entry that fails leaves no partial message behind.
        messages.emplace_back(std::move(payload), std::move(metadata));
      } catch (const std::exception& e) {
        hostPlugin->logger.callLogger(LoggingService::WARN, "Unable to convert event of type %s: %s", typeName,
                                      e.what());
      }
    }
    // Called even when no ordinary event was converted, because the manager may still add pending
    // AckUpTo messages or a Flush. Calling it after the loop puts its messages behind the batch's
    // ordinary ones, so a Flush follows the events it covers.
    mapPlugin_.controlMessageManager.processTowardsTransport(*batch, messages);
  }
  // Tested after the manager's walk, so a batch of control events alone is still sent if it
  // produced a message.
  if (!messages.empty()) sendTowardsTransport(*this, messages);
  messageHandledByChain(message.last);
}

}  // namespace com::tarnwell::connectivity10_11_1
