#include "transport/MessageReceiver_Proxy.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <climits>
#include <cstdint>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/ConfigFileEntries.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "message/DisconnectionInProgressException.h"
#include "message/EventSeq.h"
#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessageLogText.h"
#include "message/StringMessage.h"
#include "message/TimeoutException.h"
#include "platform/Platform.h"
#include "transport/MessagingLog.h"
#include "message/MessageSenderInterface.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "transport/AllowedPeers.h"
#include "transport/AsynchronousDisconnectorThread.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageSenderImpl.h"
#include "transport/OutOfBandSenderImpl.h"
#include "transport/TimeoutHelper.h"
#include "transport/WouldBlockException.h"

namespace com::veloq::transport {

using logging::LoggingService;

std::atomic<uint64_t> MessageReceiver_Proxy::nextConnectionId{1};

// Limits for proxies that are given none of their own: 10 seconds, and 10485760 bytes, which is
// 10240 kb. configure may replace both; a proxy reads them in setMaximumOutstanding, so a later
// change does not reach limits already set.
float MessageReceiver_Proxy::default_maxOutstandingTime = 10.0f;
uint64_t MessageReceiver_Proxy::default_maxOutstandingMemory = 10485760;

namespace {

using tarnwell::connectivity::data_t;
namespace options = tarnwell::connectivity::get_config_options_details;

// The largest count of kilobytes whose byte count fits in 64 bits.
constexpr uint64_t kMaxKb = UINT64_MAX / 1024;

// The range is tested while the value is still a double, because narrowing one beyond FLT_MAX to
// float is undefined. 1e300 is finite as a double but is refused here, as are infinities and NaN.
bool finiteAsFloat(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= FLT_MAX; }

// The seconds of "MaxOutstandingTime=", read as "%f" reads them.
bool legacySeconds(const char* text, float& seconds) {
  float value = 0;
  // "%f" also accepts "inf" and "nan", hence the second test. On failure the output is left
  // untouched, so the caller's present default stays in force.
  if (std::sscanf(text, "%f", &value) != 1 || !finiteAsFloat(value)) return false;
  seconds = value;
  return true;
}

// The bytes of "MaxOutstandingBytes=": leading blanks, an optional '+', then
// decimal digits; what follows them is ignored. A sign of minus or a count
// beyond 64 bits does not read.
bool legacyBytes(const char* text, uint64_t& bytes) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  // from_chars takes no leading '+', so it is stepped over here. "+4096kb" gives 4096, while "-1"
  // fails because the target type is unsigned.
  if (*text == '+') ++text;
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text, text + std::strlen(text), value, 10);
  if (error != std::errc() || end == text) return false;
  bytes = value;
  return true;
}

bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

// A number, or a text that is one. Kinds that are neither are refused
// before conversion, which would report them on standard error.
double secondsSetting(const data_t& value) {
  const char* error = "server configuration maxOutstandingSecs must be a float";
  // Integers are taken directly and only floats and texts go through the converter, so 5, 5.0 and
  // "5" all give five seconds.
  if (value.type() == trw_integer) return static_cast<double>(tarnwell::connectivity::get<long>(value));
  if (value.type() != trw_float && !isString(value)) throw std::runtime_error(error);
  try {
    return options::convert<double>::convert_to(value);
  } catch (const std::exception&) {
    throw std::runtime_error(error);
  }
}

// An integer, or a text that is one.
long kbSetting(const data_t& value) {
  const char* error = "server configuration maxOutstandingKb must be an integer";
  // Stricter than secondsSetting: a value of float kind is refused rather than truncated.
  if (value.type() != trw_integer && !isString(value)) throw std::runtime_error(error);
  try {
    // A failed conversion is replaced by the fixed text, so the error names the setting whatever
    // the converter reported.
    return options::convert<long>::convert_to(value);
  } catch (const std::exception&) {
    throw std::runtime_error(error);
  }
}

}  // namespace

// Reads the limits from two sources in order: entries of the file's Messaging section, then the
// configuration map, which therefore wins when both give a value. A file value that does not read
// is passed over silently, while a bad map value throws std::runtime_error.
void MessageReceiver_Proxy::configure(VQ_ConfigFile* file, map_t& configuration) {
  forEachConfigFileEntry(file, "Messaging", [](const char* entry) {
    if (const char* time = configFileEntryValue(entry, "MaxOutstandingTime"); time != nullptr && *time != '\0') {
      legacySeconds(time, default_maxOutstandingTime);
    } else if (const char* bytes = configFileEntryValue(entry, "MaxOutstandingBytes");
               bytes != nullptr && *bytes != '\0') {
      legacyBytes(bytes, default_maxOutstandingMemory);
    }
  });

  // "server" is consulted only when there is no "messaging" section at all; the two are not
  // merged. With neither, the file's values stand and AllowedPeers is not configured from here.
  auto section = configuration.find(data_t("messaging"));
  if (section == configuration.end()) section = configuration.find(data_t("server"));
  if (section == configuration.end()) return;
  // A reference into the caller's map, so the erasures below are seen by whoever reads the
  // configuration next.
  map_t& settings = section->second.apply_visitor(
      tarnwell::connectivity::details::MapExtractor("Configuration error: server must be a map not %s"));
  AllowedPeers::configure(configuration);

  auto secs = settings.find(data_t("maxOutstandingSecs"));
  if (secs != settings.end()) {
    double seconds = secondsSetting(secs->second);
    if (!finiteAsFloat(seconds)) throw std::runtime_error("server configuration maxOutstandingSecs must be a float");
    default_maxOutstandingTime = static_cast<float>(seconds);
    // A setting is erased once it has been applied. If the kb setting below then throws, the new
    // time limit is already in force and its key is gone.
    settings.erase(secs);
  }

  auto kb = settings.find(data_t("maxOutstandingKb"));
  if (kb != settings.end()) {
    long kilobytes = kbSetting(kb->second);
    // The upper bound keeps the multiplication by 1024 within 64 bits: kMaxKb is 2^54 - 1, well
    // below the largest 64-bit long. The sign is tested first, so the cast to unsigned sees no
    // negative number.
    if (kilobytes < 0 || static_cast<uint64_t>(kilobytes) > kMaxKb)
      throw std::runtime_error("server configuration maxOutstandingKb must be an integer between 0 and " +
                               std::to_string(kMaxKb));
    default_maxOutstandingMemory = static_cast<uint64_t>(kilobytes) * 1024;
    settings.erase(kb);
  }
}

// control must not be null, since its process name is read at once; message may be null, and the
// code that uses it tests for that. initialAck seeds the level used by the slow test, so messages
// the receiver already had do not count as outstanding.
MessageReceiver_Proxy::MessageReceiver_Proxy(const IntrusivePtr<ControlConnection>& control,
                                             const IntrusivePtr<MessageConnection>& message,
                                             message::MessageSenderInterface* sender, ComponentIDTuple ids,
                                             float timeoutSeconds, uint64_t initialAck)
    : m_componentIDs(ids),
      m_controlConnection(control.get(), "MessageReceiver_Proxy"),
      m_messageConnection(message.get(), "MessageReceiver_Proxy"),
      m_processName(control->getProcessName()),
      m_senderCallback(sender),
      m_highestAckError(initialAck) {
  // Both connections get a callback under the same name, and disconnect removes them by that name.
  m_controlConnection->addCallback(MessageReceiver_Proxy_Callback::CALLBACK_NAME, new MessageReceiver_Proxy_Callback());
  if (m_messageConnection)
    m_messageConnection->addCallback(MessageReceiver_Proxy_Callback::CALLBACK_NAME,
                                     new MessageReceiver_Proxy_Callback());
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::MessageReceiver_Proxy() timeout = %f secs",
               static_cast<double>(timeoutSeconds));
  // Installs the default limits and clears both rings, so the slow test has valid slot sizes
  // before the first send.
  setMaximumOutstanding(false, 0.0, true, 0);
}

MessageReceiver_Proxy::~MessageReceiver_Proxy() = default;

std::string MessageReceiver_Proxy::getRemoteAddress() const { return m_controlConnection->getRemoteAddress(); }
std::string MessageReceiver_Proxy::getRemoteHost() const { return m_controlConnection->getRemoteHost(); }
int MessageReceiver_Proxy::getRemotePort() const { return m_controlConnection->getRemotePort(); }

IntrusivePtr<ControlConnection> MessageReceiver_Proxy::getControlConnection(const char* who) const {
  return IntrusivePtr<ControlConnection>(m_controlConnection.get(), who);
}

// The result is null when the proxy was built without a message connection.
IntrusivePtr<MessageConnection> MessageReceiver_Proxy::getMessageConnection(const char* who) const {
  return IntrusivePtr<MessageConnection>(m_messageConnection.get(), who);
}

// The release store pairs with the acquire load in getSenderInterface, so a relaying thread that
// sees the new pointer also sees the object behind it fully built. No lock is involved.
void MessageReceiver_Proxy::setSenderInterface(message::MessageSenderInterface* sender) {
  m_senderCallback.store(sender, std::memory_order_release);
}

message::MessageSenderInterface* MessageReceiver_Proxy::getSenderInterface() const {
  return m_senderCallback.load(std::memory_order_acquire);
}

// Yields null when there is no sender, and also when the sender is not a RefCountedObject.
IntrusivePtr<RefCountedObject> MessageReceiver_Proxy::getSenderCallbackImpl() const {
  return IntrusivePtr<RefCountedObject>(dynamic_cast<RefCountedObject*>(getSenderInterface()),
                                        "MessageReceiver_Proxy::getSenderCallbackImpl");
}

// ---------------------------------------------------------------------------
// Limits and windows

void MessageReceiver_Proxy::setMaximumOutstanding(bool disconnectIfSlow, double maxSeconds) {
  setMaximumOutstanding(disconnectIfSlow, maxSeconds, true, 0);
}

void MessageReceiver_Proxy::setMaximumOutstanding(bool disconnectIfSlow, double maxSeconds, bool flag,
                                                  uint64_t maxBytes) {
  // Replaces the limits and restarts both rings under m_mutex, because senders read them in the
  // slow test.
  AutoMutex lock(&m_mutex);
  m_disconnectIfSlow = disconnectIfSlow;
  m_blockFlag = flag;
  float seconds = static_cast<float>(maxSeconds);
  // Not a number counts as no limit given.
  if (!(seconds > 0)) seconds = default_maxOutstandingTime;
  if (!(seconds > 0)) seconds = 10;
  // The limit is spread over kSlots - 2 slots, leaving one for the slot being filled and one for
  // the oldest. What the oldest slot holds is then at least the whole limit old. If kSlots were
  // 12, a 10 second limit would give slots of 1 second.
  m_secondsPerSlot = static_cast<double>(seconds) / (kSlots - 2);
  // Zeros cannot exceed any acknowledged level, so a cleared ring never reads as slow.
  std::fill(std::begin(m_timeWindow), std::end(m_timeWindow), 0);
  m_timeSlotStart = 0.0;
  m_timeSlot = 0;
  // 0 means the caller gives no size limit and takes the default; if that is 0 as well, the next
  // line falls back to 10485760.
  uint64_t bytes = maxBytes != 0 ? maxBytes : default_maxOutstandingMemory;
  if (bytes == 0) bytes = 10485760;
  // Integer division: a limit below kSlots - 2 bytes gives 0 per slot. The size ring then never
  // moves, its oldest slot stays 0, and only the time limit can find the receiver slow.
  m_bytesPerSlot = bytes / (kSlots - 2);
  std::fill(std::begin(m_sizeWindow), std::end(m_sizeWindow), 0);
  // m_bytesPassed is not reset, so the next recorded message may move this ring many slots at
  // once. That only copies zeros, as the ring was just cleared.
  m_sizeSlotStart = 0;
  m_sizeSlot = 0;
  if (m_messageConnection)
    m_messageConnection->setBufferedWriteLimit(static_cast<uint32_t>(std::min<uint64_t>(bytes * 2, UINT32_MAX)));
}

bool MessageReceiver_Proxy::willDisconnectIfSlow() {
  AutoMutex lock(&m_mutex);
  return m_disconnectIfSlow;
}

namespace {

// The message's printed form, for the send lines.
std::string printed(const message::Message& message) {
  std::ostringstream out;
  out << message;
  return out.str();
}

// Moves a ring forward by k slots, each entered slot repeating the last value.
void advanceRing(uint64_t* ring, int& slot, uint64_t k) {
  // After kSlots steps each slot holds the same value, so further steps would change nothing that
  // is read; the cap keeps a long idle time from costing a long loop. With a last value of 90 and
  // k = 2, the next two slots become 90.
  for (uint64_t i = 0; i < std::min<uint64_t>(k, MessageReceiver_Proxy::kSlots); ++i) {
    int next = (slot + 1) % MessageReceiver_Proxy::kSlots;
    ring[next] = ring[slot];
    slot = next;
  }
}

}  // namespace

void MessageReceiver_Proxy::advanceTimeWindowLocked(double now) {
  double elapsed = now - m_timeSlotStart;
  if (!(elapsed > m_secondsPerSlot)) return;
  double k = std::floor(elapsed / m_secondsPerSlot);
  m_timeSlotStart += k * m_secondsPerSlot;
  // k is capped while still a double, because converting one too large for uint64_t is undefined.
  // This matters after setMaximumOutstanding, which puts the slot start at 0.
  advanceRing(m_timeWindow, m_timeSlot, k >= kSlots ? kSlots : static_cast<uint64_t>(k));
}

void MessageReceiver_Proxy::advanceSizeWindowLocked() {
  // The zero test guards the division below. Here the count of bytes sent plays the part of the
  // clock: with 1000 bytes per slot, a start of 5000 and 7500 passed, k is 2 and the start becomes
  // 7000.
  if (m_bytesPerSlot == 0 || m_bytesPassed - m_sizeSlotStart <= m_bytesPerSlot) return;
  uint64_t k = (m_bytesPassed - m_sizeSlotStart) / m_bytesPerSlot;
  m_sizeSlotStart += k * m_bytesPerSlot;
  advanceRing(m_sizeWindow, m_sizeSlot, k);
}

void MessageReceiver_Proxy::recordPassedLocked(const Message& message) {
  // A message whose last number was already passed is a replay; counting it again would use up the
  // size limit twice for the same data.
  if (message.last <= m_highestMsgBlock) return;
  m_highestMsgBlock = message.last;
  m_bytesPassed += static_cast<uint64_t>(estimateSize(message));
  // Each ring is moved before it is written, so the message lands in the slot for now. Written
  // first, it would be stored in the previous slot and copied on from there, and would look older
  // than it is.
  advanceTimeWindowLocked(Platform::sysTimeFloat());
  m_timeWindow[m_timeSlot] = message.last;
  advanceSizeWindowLocked();
  m_sizeWindow[m_sizeSlot] = message.last;
}

// The receiver is slow when its acknowledged level lies below what had been sent at the oldest
// slot of either ring. Not a pure query: it moves the time ring, so m_mutex must be held.
bool MessageReceiver_Proxy::isSlowLocked(BlockType* why) {
  if ((kSlots - 2) * m_bytesPerSlot == 0 && (kSlots - 2) * m_secondsPerSlot == 0.0) return false;
  // Time must pass here too, not only on sends: a receiver that falls silent while nothing new is
  // sent would otherwise never age into being slow.
  advanceTimeWindowLocked(Platform::sysTimeFloat());
  // Refreshes the current slot from the sent level, which also puts that level back into the time
  // ring after setMaximumOutstanding cleared it.
  m_timeWindow[m_timeSlot] = m_highestMsgBlock;
  // The slot after the current one is the oldest in a ring. If it holds 40, an acknowledged level
  // of 39 is slow and one of 40 is not.
  const uint64_t oldestT = m_timeWindow[(m_timeSlot + 1) % kSlots];
  const uint64_t oldestS = m_sizeWindow[(m_sizeSlot + 1) % kSlots];
  const bool slowTime = m_highestAckError < oldestT;
  const bool slowSize = m_highestAckError < oldestS;
  messagingLog(LoggingService::DEBUG,
               "Slow receiver check: oldestSeqnumT=%lu, oldestSeqnumS=%lu, highestAck=%lu, slow(time)=%s, slow(size)=%s",
               oldestT, oldestS, m_highestAckError, slowTime ? "true" : "false", slowSize ? "true" : "false");
  if (!slowTime && !slowSize) return false;
  // When both limits are exceeded, time is the one reported.
  if (why != nullptr) *why = slowTime ? TIME : SIZE;
  return true;
}

bool MessageReceiver_Proxy::isSlow() {
  AutoMutex lock(&m_mutex);
  return isSlowLocked(nullptr);
}

// Only new messages may be held up. With m_highestMsgBlock at 100, 101-105 can be, while 95-103
// passes because it starts inside what was already sent. The three injection types pass whatever
// their numbers.
bool MessageReceiver_Proxy::couldBlockLocked(const Message& message) const {
  const bool injection = message.type == message::MESSAGETYPE_INJECT_VUZEZEZOVUVER ||
                         message.type == message::MESSAGETYPE_INJECT_ZIVO ||
                         message.type == message::MESSAGETYPE_INJECT_VIZ;
  return !injection && message.first > m_highestMsgBlock;
}

// An approximate size for the size ring, not the length on the wire: 48 per message, plus 64 and
// the text lengths for each event. Two events of 100 characters in total come to 48 + 128 + 100 =
// 276.
int MessageReceiver_Proxy::estimateSize(const Message& message) {
  int64_t size = 48;
  switch (message.type) {
    case message::SEND_EVENTS:
      if (const message::EventSeq* events = message.getEventSeq()) {
        for (uint64_t i = 0; i < events->count; ++i) {
          const message::EventMessage& e = events->events[i];
          size += static_cast<int64_t>(e.text.length) + e.channel.length + e.extraText.length + 64;
        }
      }
      break;
    case message::MESSAGETYPE_INJECT_VUZEZEZOVUVER:
    case message::MESSAGETYPE_INJECT_ZIVO:
    case message::MESSAGETYPE_INJECT_VIZ:
      if (message.body != nullptr) size += message.getInjectFragment()->dataLength;
      break;
    case message::MESSAGETYPE_DELETE_NAME:
    case message::MESSAGETYPE_FORCEDELETE_NAME:
      if (message.body != nullptr) size += message.getStringMessage()->length;
      break;
    case message::MESSAGETYPE_NONE:
    case message::MESSAGETYPE_DELETE_ALL:
    case message::MESSAGETYPE_CONNECTION_CLOSE:
    case message::MESSAGETYPE_APPLICATION_SPECIFIC:
      break;
    default:
      // Types not listed add nothing to the size ring, though their numbers are still recorded.
      return 0;
  }
  // The sum is kept in 64 bits and clamped, so a huge batch cannot turn negative in the int
  // result.
  return static_cast<int>(std::min<int64_t>(size, INT32_MAX));
}

std::string MessageReceiver_Proxy::receiverLogPrefix(const std::string& name, uint64_t physicalId, uint64_t logicalId,
                                                     const std::string& address) {
  return "External receiver \"" + name + "\" <client " + std::to_string(physicalId) + ", connection " +
         std::to_string(logicalId) + ", address " + address + ">";
}

std::string MessageReceiver_Proxy::logPrefix() const {
  return receiverLogPrefix(getRemoteProcessName(), m_componentIDs.physicalId, m_componentIDs.logicalId,
                           getRemoteAddress());
}

// ---------------------------------------------------------------------------
// Holding up slow receivers

void MessageReceiver_Proxy::releaseBlockedLocked() {
  // Posts once for each counted waiter and brings the count to 0 under m_mutex, so no waiter is
  // posted for twice. A released thread still repeats the slow test itself.
  for (; m_blockedWaitingForAck > 0; --m_blockedWaitingForAck) m_blockedSemaphore.post();
}

void MessageReceiver_Proxy::raiseAckLevelLocked(uint64_t seq) {
  // The level only rises, so late or repeated acknowledgements are ignored. Waiters are released
  // only when the new level is enough to end the slowness.
  if (seq <= m_highestAckError) return;
  m_highestAckError = seq;
  if (m_blockedWaitingForAck > 0 && !isSlowLocked(nullptr)) releaseBlockedLocked();
}

// Holds up a new message while the receiver is slow. Either way it returns with m_mutex held; on
// true it has also recorded the message and holds one m_activeRemote count, which the caller must
// give back with finishRemoteLocked. On false no count is held and the message must not be sent.
bool MessageReceiver_Proxy::blockIfSlowLocked(AutoMutex& lock, const Message& message, bool* requestAck) {
  if (!startRemoteLocked()) return false;
  // The slots half a ring back show what was sent about half the limit ago. If that is still
  // unacknowledged, the message itself asks for an acknowledgement, before the full limit is
  // reached.
  const int midT = (m_timeSlot + kSlots / 2) % kSlots;
  const int midS = (m_sizeSlot + kSlots / 2) % kSlots;
  if ((m_highestAckError < m_timeWindow[midT] || m_highestAckError < m_sizeWindow[midS]) &&
      m_highestAckRequested < m_highestAckError) {
    m_highestAckRequested = m_highestAckError;
    if (requestAck != nullptr) *requestAck = true;
  }
  messagingLog(LoggingService::DEBUG, "blockIfSlowLocked(): looking at %lu-%lu (highestBlock=%lu)", message.first,
               message.last, m_highestMsgBlock);
  if (couldBlockLocked(message) && isSlowLocked(nullptr)) {
    // The request goes to the peer, and its acknowledgement needs m_mutex to raise the level, so
    // the lock cannot be kept. The remote count stays up meanwhile, so quiesce waits for this
    // call.
    lock.release();
    try {
      m_controlConnection->requestAck(false, 200, 0);
    } catch (const std::exception&) {
      // Only a hint to the receiver: the slow test below decides.
    }
    lock.reacquire();
  }
  // Tested after the lock was given up, since a disconnection may have begun in between.
  // checkSlowLocked also ends the send here when the proxy is set to disconnect slow receivers.
  if (checkSlowLocked() || m_quiescing) {
    finishRemoteLocked();
    return false;
  }
  BlockType why = TIME;
  // A wake-up is only a reason to look again: another sender may have moved the rings on, so the
  // test is repeated after each wait.
  while (couldBlockLocked(message) && isSlowLocked(&why)) {
    messagingLog(LoggingService::DEBUG,
                 "blockIfSlowLocked(): holding up %lu-%lu as it is not replay (highestBlock = %lu) and the receiver is "
                 "slow",
                 message.first, message.last, m_highestMsgBlock);
    // Gathers details for the warning from the first event only. The type name is the text before
    // the first '(', at most 255 characters: "Tick(1,2)" gives "Tick". Without a '(' it stays
    // "unknown".
    std::string typeName = "unknown";
    std::string channel = "unknown";
    uint64_t size = 0;
    if (message.type == message::SEND_EVENTS && message.body != nullptr && message.getEventSeq()->count > 0) {
      const message::EventMessage& event = message.getEventSeq()->events[0];
      const char* text = event.text.c_str();
      size = event.text.length;
      channel = event.channel.c_str();
      if (const char* paren = std::strchr(text, '('))
        typeName.assign(text, std::min<size_t>(static_cast<size_t>(paren - text), 255));
    }
    // Each cause is logged once per slow spell; the flags are cleared below when a new message
    // gets through.
    if (why == SIZE && !m_loggedSlowSize) {
      messagingLog(LoggingService::WARN,
                   "%s is slow (have approx. %lu kb of messages outstanding). Next event to be sent is %s of approx. %lu "
                   "bytes on channel '%s'",
                   logPrefix(), ((kSlots - 2) * m_bytesPerSlot) >> 10, typeName, size, channel);
      m_loggedSlowSize = true;
    } else if (why == TIME && !m_loggedSlowTime) {
      messagingLog(LoggingService::WARN,
                   "%s is slow (no acknowledgment for a message within %.15g seconds). Next event to be sent is %s of "
                   "approx. %lu bytes on channel '%s'",
                   logPrefix(), (kSlots - 2) * m_secondsPerSlot, typeName, size, channel);
      m_loggedSlowTime = true;
    }
    // Counted before the lock is released, so an acknowledgement that arrives before the wait
    // begins still posts the semaphore and the wait returns at once.
    ++m_blockedWaitingForAck;
    // The remote count is given up for the wait, or quiesce would wait for a thread that is itself
    // waiting. It is taken again after waking, which fails if a disconnection has begun.
    finishRemoteLocked();
    lock.release();
    try {
      if (m_messageConnection) {
        AutoMutex write(&m_messageConnection->getWriteMutex());
        // Pushes out what is still buffered: the receiver cannot acknowledge messages that have
        // not reached it, and the wait could then last to its deadline.
        m_messageConnection->flushLocked(true, true);
      }
    } catch (const std::exception&) {
      lock.reacquire();
      return false;
    }
    // Until released, or to the stop's deadline at the latest.
    BoundedWait untilReleased;
    untilReleased.take(m_blockedSemaphore);
    lock.reacquire();
    if (!startRemoteLocked()) return false;
    if (checkSlowLocked()) {
      finishRemoteLocked();
      return false;
    }
  }
  // Replayed and injected messages pass even when the receiver is slow, so they do not count as
  // proof of recovery.
  if (couldBlockLocked(message) && (m_loggedSlowTime || m_loggedSlowSize)) {
    messagingLog(LoggingService::INFO, "%s is no longer slow", logPrefix());
    m_loggedSlowTime = false;
    m_loggedSlowSize = false;
  }
  // Recorded before the send and still under the lock, so other senders already count this message
  // in their own slow tests.
  recordPassedLocked(message);
  return true;
}

// Waits and records the message like a send, but writes nothing, so the remote count is given back
// at once.
void MessageReceiver_Proxy::blockIfSlow(const Message& message) {
  AutoMutex lock(&m_mutex);
  if (blockIfSlowLocked(lock, message, nullptr)) finishRemoteLocked();
}

// True tells the caller to give up its send, because a disconnection has been requested. Proxies
// that hold up slow receivers instead get false.
bool MessageReceiver_Proxy::checkSlowLocked() {
  BlockType why = TIME;
  if (!m_disconnectIfSlow || !isSlowLocked(&why)) return false;
  std::string logText;
  std::string reason;
  if (why == TIME) {
    char seconds[32];
    Platform::float64ToChar8(seconds, (kSlots - 2) * m_secondsPerSlot);
    logText = "The receiver " + m_processName +
              " will be disconnected as it is too slow (no acknowledgement for a message within " + seconds +
              " seconds)";
    reason = std::string("The receiver has been disconnected as it is too slow (no acknowledgement for a message "
                         "within ") +
             seconds + " seconds)";
  } else {
    std::string kb = std::to_string(((kSlots - 2) * m_bytesPerSlot) / 1024);
    logText = "The receiver " + m_processName + " will be disconnected as it is too slow (" + kb +
              " kb of messages unacknowledged)";
    reason = "The receiver has been disconnected as it is too slow (" + kb + " kb of messages unacknowledged)";
  }
  messagingLog(LoggingService::INFO, "%s", logText);
  // Must be asynchronous: the calling thread holds a remote count, and disconnect waits in quiesce
  // for that count to reach zero.
  asyncDisconnect(false, reason.c_str(), true);
  return true;
}

// ---------------------------------------------------------------------------
// Sending

int MessageReceiver_Proxy::showMessageShared(AutoMutex& lock, const Message& message, bool requestAck, bool flush,
                                             bool block) {
  // Tests the level first because printing a whole message is costly.
  if (msgliblogger->node() == nullptr || msgliblogger->node()->isEnabled(LoggingService::DEBUG))
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::showMessage() Sending message %s to receiver %lu/%lu",
                 printed(message), m_componentIDs.physicalId, m_componentIDs.logicalId);
  if (message.last > m_highestMsgSent) m_highestMsgSent = message.last;
  // The write may block, so m_mutex is released; otherwise acknowledgements from the receiver
  // could not be processed during it.
  lock.release();
  try {
    if (!m_messageConnection) throw message::MessagingException("No message connection");
    m_messageConnection->sendMessage(message, requestAck, flush, block);
    lock.reacquire();
  } catch (const WouldBlockException& e) {
    lock.reacquire();
    finishRemoteLocked();
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.showMessage() - %s", e.what());
    // A timeout or another failure does not reach the caller: the message counts as passed and its
    // numbers are returned. After a failure other than a timeout a disconnection is requested as
    // well.
    throw;
  } catch (const message::TimeoutException& e) {
    lock.reacquire();
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.showMessage() - %s", e.what());
  } catch (const std::exception& e) {
    lock.reacquire();
    messagingLog(LoggingService::WARN, "MessageReceiver_Proxy.showMessage() - %s", e.what());
    asyncDisconnect(false, "Caught remote exception from sendMessage()/sendEvents() on remote receiver", true);
  }
  // On the path through blockIfSlowLocked this was already done and has no effect; for
  // sendNonBlocking it is the first and only record.
  recordPassedLocked(message);
  finishRemoteLocked();
  // The count of sequence numbers covered: 101-105 gives 5.
  return static_cast<int>(message.last - message.first + 1);
}

int MessageReceiver_Proxy::showMessageFlushing(const Message& message, bool requestAck, bool flush, bool block) {
  AutoMutex lock(&m_mutex);
  // requestAck is this method's own copy, which the slow check may switch on. A result of 0 covers
  // a disconnection under way, a refused send and a connection that would block.
  if (!blockIfSlowLocked(lock, message, &requestAck)) return 0;
  try {
    return showMessageShared(lock, message, requestAck, flush, block);
  } catch (const WouldBlockException&) {
    return 0;
  }
}

void MessageReceiver_Proxy::showMessage(const Message& message, bool requestAck) {
  showMessageFlushing(message, requestAck, true, true);
}

void MessageReceiver_Proxy::transferMessage(Message* message, bool requestAck) {
  // Takes ownership, so the message is deleted on an exception too.
  std::unique_ptr<Message> owned(message);
  showMessage(*owned, requestAck);
}

int MessageReceiver_Proxy::transferMessageFlushing(Message* message, bool requestAck, bool flush, bool block) {
  std::unique_ptr<Message> owned(message);
  return showMessageFlushing(*owned, requestAck, flush, block);
}

// Never waits for a slow receiver. Returns -1 when the message would block, 0 when the proxy is
// disconnecting, and otherwise the count of sequence numbers handed over.
int MessageReceiver_Proxy::sendNonBlocking(const Message& message, bool requestAck, bool flush) {
  if (msgliblogger->node() == nullptr || msgliblogger->node()->isEnabled(LoggingService::TRACE))
    messagingLog(LoggingService::TRACE, "MessageReceiver_Proxy::showMessageNB() Sending message %s to receiver %lu/%lu",
                 printed(message), m_componentIDs.physicalId, m_componentIDs.logicalId);
  AutoMutex lock(&m_mutex);
  if (!startRemoteLocked()) return 0;
  if (!couldBlockLocked(message) || !isSlowLocked(nullptr)) {
    try {
      return showMessageShared(lock, message, requestAck, flush, false);
    } catch (const WouldBlockException&) {
      messagingLog(LoggingService::DEBUG,
                   "MessageReceiver_Proxy::showMessageNB(%lu), seqno=%lu-%lu - got would block from connection",
                   m_componentIDs.physicalId, message.first, message.last);
      return -1;
    }
  }
  // showMessageShared did not run, so the remote count taken above is still held and must be
  // returned here.
  finishRemoteLocked();
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::showMessageNB(%lu), seqno=%lu-%lu - Would block",
               m_componentIDs.physicalId, message.first, message.last);
  return -1;
}

void MessageReceiver_Proxy::showMessageNB(const Message& message, bool requestAck) {
  sendNonBlocking(message, requestAck);
}

bool MessageReceiver_Proxy::transferMessageNB(Message* message, bool requestAck) {
  // On false the message still belongs to the caller, who can try again. A disconnecting proxy
  // gives 0, not -1, so the message is then deleted and the result is true.
  if (sendNonBlocking(*message, requestAck) < 0) return false;
  delete message;
  return true;
}

// Without a message connection nothing can be pending, which counts as written.
bool MessageReceiver_Proxy::allWritten() { return !m_messageConnection || m_messageConnection->allWritten(); }

void MessageReceiver_Proxy::flush(bool block) {
  if (!m_messageConnection) return;
  try {
    // The flush is ordered against other writers by the connection's own write mutex; m_mutex
    // stays free for acknowledgements.
    AutoMutex write(&m_messageConnection->getWriteMutex());
    m_messageConnection->flushLocked(block, true);
  } catch (const WouldBlockException&) {
    logger->logDebug("MessageReceiver_Proxy.flush() - didn't flush, as it would block");
  } catch (const std::exception& e) {
    logger->logWarn("MessageReceiver_Proxy.flush() - %s", e.what());
    // asyncDisconnect needs m_mutex for its flag. The write mutex was already released when the
    // exception left the try block, so the two are not held together.
    AutoMutex lock(&m_mutex);
    asyncDisconnect(false, "Caught exception from sendMessage(flush) on remote receiver", true);
  }
}

void MessageReceiver_Proxy::flushPending() {
  if (!m_messageConnection) return;
  try {
    m_messageConnection->flushPending();
  } catch (const std::exception& e) {
    logger->logWarn("MessageReceiver_Proxy.flushPending() - %s", e.what());
    AutoMutex lock(&m_mutex);
    asyncDisconnect(false, "Caught exception from sendMessage(flush) on remote receiver", true);
  }
}

// ---------------------------------------------------------------------------
// Relays from the receiver

template <typename Call>
void MessageReceiver_Proxy::relayToSender(AutoMutex& lock, const char* logFormat, const char* unexpected, Call call) {
  // Runs one call to the local sender with m_mutex released. The caller must have taken a client
  // count, which each way out gives back with the lock held again. A MessagingException passes
  // through unchanged; anything else becomes one with the fixed text.
  lock.release();
  try {
    call();
  } catch (const message::MessagingException&) {
    lock.reacquire();
    finishClientLocked();
    throw;
  } catch (...) {
    lock.reacquire();
    finishClientLocked();
    messagingLog(LoggingService::DEBUG, logFormat, unexpected);
    throw message::MessagingException(unexpected, LoggingService::WARN);
  }
  lock.reacquire();
  finishClientLocked();
}

// Entered with m_mutex held, which is released only around the sender's callback. An ack is
// relayed when it goes beyond m_highestAck; a nak must do so too, and needs that no callback is
// running.
void MessageReceiver_Proxy::sendAckLocked(uint64_t seq, bool isNak, uint64_t extra) {
  const char* flag = isNak ? "true" : "false";
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked(%lu, %s)", seq, flag);
  if (!startClientLocked()) return;
  bool relay;
  if (!isNak) {
    // The level for the slow test is raised even if the ack is not relayed or there is no sender.
    // m_highestAck rises before the callback, so a second thread with the same number is
    // suppressed.
    raiseAckLevelLocked(seq);
    relay = seq > m_highestAck;
    if (relay) m_highestAck = seq;
  } else {
    relay = seq > m_highestAck && m_callbacksInProgress == 0;
    // True just when a callback is running. With m_highestAck at 50, a nak for 60 or for 40 then
    // throws; with no callback running, 60 is relayed and 40 is dropped quietly below.
    if (!relay && (seq > m_highestAck || m_callbacksInProgress != 0)) {
      if (seq <= m_highestAck)
        messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked(%lu, %s), suppressing because %lu >= %lu",
                     seq, flag, m_highestAck, seq);
      messagingLog(LoggingService::DEBUG,
                   "MessageReceiver_Proxy::sendAckLocked(%lu, %s), discarding (and throwing an exception) because there "
                   "are %lu threads already doing Naking, and there's no benefit to multiple Naks. The receiver will "
                   "re-send the nak if necessary.",
                   seq, flag, m_callbacksInProgress);
      finishClientLocked();
      throw message::MessagingException("Discarding Nack as there is already a Nack being processed",
                                        LoggingService::DEBUG);
    }
  }
  message::MessageSenderInterface* sender = getSenderInterface();
  if (!relay || sender == nullptr) {
    if (!relay)
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked(%lu, %s), suppressing because %lu >= %lu",
                   seq, flag, m_highestAck, seq);
    finishClientLocked();
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked() - Done");
    return;
  }
  // The caller holds m_mutex; it is released around the local sender.
  ++m_callbacksInProgress;
  m_mutex.unlock();
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked() - Calling callback");
  // The failure is kept as text and thrown only after the lock is retaken and both counts are
  // lowered; thrown earlier, it would leave quiesce waiting.
  std::string failure;
  bool failed = false;
  try {
    sender->sendAck(seq, isNak, extra);
  } catch (const message::MessagingException& e) {
    failed = true;
    failure = std::string("Caught messaging exception from sendAck() callback: ") + e.what();
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.sendAckLocked() - %s", e.what());
  } catch (...) {
    failed = true;
    failure = "Caught unexpected exception from sendAck() callback";
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.sendAckLocked() - %s", failure);
  }
  m_mutex.lock();
  --m_callbacksInProgress;
  finishClientLocked();
  if (failed) throw message::MessagingException(failure, LoggingService::WARN);
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::sendAckLocked() - Done");
}

// Only the level for the slow test is raised, not m_highestAck, so a later ack for the same number
// is still relayed to the sender.
void MessageReceiver_Proxy::sendErrorImpl(uint64_t seq, int level, const char* text) {
  AutoMutex lock(&m_mutex);
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.sendErrorLocked() - %d: %s", level,
               text != nullptr ? text : "");
  if (!startClientLocked()) return;
  // An error report acknowledges seq for the slow test.
  raiseAckLevelLocked(seq);
  message::MessageSenderInterface* sender = getSenderInterface();
  relayToSender(lock, "MessageReceiver_Proxy.sendErrorLocked() - %s",
                "Caught unexpected exception from sendError() callback", [&] {
                  if (sender != nullptr)
                    sender->sendError(seq, static_cast<message::MessageSenderInterface::ErrorLevel>(level), text);
                });
}

// Like the other two channel relays, returns silently once a disconnection has begun. With no
// local sender the relay still runs, so the client count stays balanced.
void MessageReceiver_Proxy::addChannelsImpl(const std::vector<std::string>& channels) {
  AutoMutex lock(&m_mutex);
  if (!startClientLocked()) return;
  message::MessageSenderInterface* sender = getSenderInterface();
  relayToSender(lock, "MessageReceiver_Proxy.addChannelsLocked() - %s",
                "Caught unexpected exception from addChannels() callback", [&] {
                  if (sender != nullptr) sender->addChannels(channels);
                });
}

void MessageReceiver_Proxy::removeChannelsImpl(const std::vector<std::string>& channels) {
  AutoMutex lock(&m_mutex);
  if (!startClientLocked()) return;
  message::MessageSenderInterface* sender = getSenderInterface();
  relayToSender(lock, "MessageReceiver_Proxy.removeChannelsLocked() - %s",
                "Caught unexpected exception from removeChannels() callback", [&] {
                  if (sender != nullptr) sender->removeChannels(channels);
                });
}

void MessageReceiver_Proxy::removeAllChannelsImpl() {
  AutoMutex lock(&m_mutex);
  if (!startClientLocked()) return;
  message::MessageSenderInterface* sender = getSenderInterface();
  relayToSender(lock, "MessageReceiver_Proxy.removeAllChannelsLocked() - %s",
                "Caught unexpected exception from removeAllChannels() callback", [&] {
                  if (sender != nullptr) sender->removeAllChannels();
                });
}

// ---------------------------------------------------------------------------
// Pinging and activity counts

void MessageReceiver_Proxy::pingLocked(AutoMutex& lock) {
  // Throws instead of returning quietly, so that a caller does not take a ping that was never made
  // for a good one.
  if (m_quiescing) throw message::DisconnectionInProgressException("Cannot ping, disconnection in progress");
  ++m_activeRemote;
  lock.release();
  bool stillConnected = false;
  try {
    m_controlConnection->ping();
    // An answered ping shows only that the process lives; this second question shows whether it
    // still regards this side as connected.
    stillConnected = m_controlConnection->isStillConnectedSender();
  } catch (const message::MessagingException&) {
    lock.reacquire();
    finishRemoteLocked();
    throw;
  } catch (const std::exception& e) {
    lock.reacquire();
    finishRemoteLocked();
    messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.pingLocked() - %s", e.what());
    throw message::MessagingException("Caught unknown exception in MessageReceiver.ping()", LoggingService::WARN);
  }
  lock.reacquire();
  finishRemoteLocked();
  if (!stillConnected) throw message::MessagingException("Not connected any more", LoggingService::WARN);
}

void MessageReceiver_Proxy::ping() {
  AutoMutex lock(&m_mutex);
  pingLocked(lock);
}

void MessageReceiver_Proxy::requestAckUpTo(uint64_t seq) {
  AutoMutex lock(&m_mutex);
  if (!startRemoteLocked()) {
    throw message::DisconnectionInProgressException("Cannot ask for an acknowledgement, disconnection in progress");
  }
  lock.release();
  try {
    // The count, not the lock, keeps quiesce from finishing during this call. An exception reaches
    // the caller unchanged once the count is back.
    m_controlConnection->requestAck(true, -1, seq);
  } catch (...) {
    lock.reacquire();
    finishRemoteLocked();
    throw;
  }
  lock.reacquire();
  finishRemoteLocked();
}

// Counts a call towards the receiver. Testing m_quiescing and counting under the same m_mutex
// means that no call can slip in after quiesce has set the flag. Each true needs one
// finishRemoteLocked.
bool MessageReceiver_Proxy::startRemoteLocked() {
  if (m_quiescing) return false;
  ++m_activeRemote;
  return true;
}

void MessageReceiver_Proxy::finishRemoteLocked() {
  if (--m_activeRemote == 0 && m_quiescing) {
    // m_quiesceMutex is taken here inside m_mutex. quiesce therefore gives up m_mutex before it
    // takes m_quiesceMutex, as the reverse nesting could deadlock.
    AutoMutex lock(&m_quiesceMutex);
    m_quiesceRemoteCondition.broadcast();
  }
}

// The same scheme for calls from the receiver to the local sender, counted apart so that quiesce
// can wait for each kind.
bool MessageReceiver_Proxy::startClientLocked() {
  if (m_quiescing) return false;
  ++m_activeClient;
  return true;
}

void MessageReceiver_Proxy::finishClientLocked() {
  if (--m_activeClient == 0 && m_quiescing) {
    AutoMutex lock(&m_quiesceMutex);
    m_quiesceClientCondition.broadcast();
  }
}

void MessageReceiver_Proxy::lowerQuiesceCountLocked() {
  // Once at 1 the count stays there: 3 becomes 2, but 1 is not lowered.
  if (m_quiesceCount != 1) --m_quiesceCount;
}

// ---------------------------------------------------------------------------
// Disconnection

void MessageReceiver_Proxy::unblock() {
  // Frees the held senders and refuses further calls in one step under the lock. A woken thread
  // finds m_quiescing set and returns without sending.
  AutoMutex lock(&m_mutex);
  releaseBlockedLocked();
  m_quiescing = true;
}

void MessageReceiver_Proxy::endSlowHolds() {
  AutoMutex lock(&m_mutex);
  // Turns holding up into disconnecting: the woken threads run checkSlowLocked, which requests a
  // disconnection if the receiver is still slow and otherwise lets them send.
  m_disconnectIfSlow = true;
  releaseBlockedLocked();
}

// Stops new calls, ends the message connection, then waits for calls still running. A thread that
// itself holds a client or remote count must not call this, since that count could never reach
// zero.
void MessageReceiver_Proxy::quiesce(ConnectionEnd end) {
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::quiesce(%p) Starting", static_cast<void*>(this));
  {
    AutoMutex lock(&m_mutex);
    m_quiescing = true;
    ++m_quiesceCount;
  }
  if (m_messageConnection) {
    // kDropBacklog abandons the connection, any other end closes it. This happens without m_mutex,
    // because a sender stuck in a write needs that lock to finish.
    if (end == ConnectionEnd::kDropBacklog) {
      m_messageConnection->abandon();
    } else {
      m_messageConnection->close();
    }
    m_messageConnection->waitForClose();
  }
  AutoMutex lock(&m_mutex);
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::quiesce(%p) Got lock", static_cast<void*>(this));
  releaseBlockedLocked();
  auto waitFor = [&](uint32_t& count, Condition& condition, const char* countName, const char* conditionName) {
    while (count != 0) {
      // m_mutex must be free here, or the running calls could not lower the count. A broadcast can
      // fall between this release and the wait and be missed; the limit of 500 on the wait bounds
      // the delay, and the loop reads the count again.
      lock.release();
      {
        AutoMutex quiesceLock(&m_quiesceMutex);
        messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::quiesce(%p) Waiting for %s to be zero (currently %u)",
                     static_cast<void*>(this), countName, count);
        if (!condition.timedwaitRelative(500))
          messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::quiesce(%p) %s signalled",
                       static_cast<void*>(this), conditionName);
      }
      lock.reacquire();
    }
  };
  waitFor(m_activeClient, m_quiesceClientCondition, "m_activeClient", "m_quiesceClientCondition");
  waitFor(m_activeRemote, m_quiesceRemoteCondition, "m_activeRemote", "m_quiesceRemoteCondition");
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::quiesce(%p) Done", static_cast<void*>(this));
}

void MessageReceiver_Proxy::announceDisconnect() {
  {
    AutoMutex lock(&m_mutex);
    // The flag is set under the lock and the announcement made outside it, so the host hears of
    // the disconnection at most once from here and is not called with m_mutex held.
    if (m_announcedDisconnect) return;
    m_announcedDisconnect = true;
  }
  corba::OutOfBandSenderImpl::receiverDisconnected(m_processName.c_str(), getRemoteAddress().c_str(), m_componentIDs);
}

void MessageReceiver_Proxy::asyncDisconnect(bool clean, const char* reason, bool tellRemote) {
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::asyncDisconnect");
  // One request per proxy. Callers hold m_mutex, which protects this flag, so several failing
  // senders do not queue several disconnections.
  if (m_asyncDisconnectRequested) return;
  m_asyncDisconnectRequested = true;
  corba::AsynchronousDisconnectorThread::asyncDisconnect(
      m_componentIDs, getConnectionId(), corba::AsynchronousDisconnectorThread::RECEIVER, clean, reason, tellRemote);
}

void MessageReceiver_Proxy::disconnect() { disconnect(true, "Other party requested disconnection", true); }

void MessageReceiver_Proxy::disconnectFromRemote(bool clean, const char* reason, bool tellRemote) {
  // Goes through the registry by ids and connection id instead of calling disconnect on this
  // object directly.
  corba::MessageSenderImpl::disconnectReceiverProxy(m_componentIDs, getConnectionId(), clean, reason, tellRemote);
}

void MessageReceiver_Proxy::disconnect(bool clean, const char* reason, bool tellRemote) {
  if (clean) messagingLog(LoggingService::DEBUG, "disconnecting cleanly");
  messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy::disconnect()");
  bool announce;
  {
    AutoMutex lock(&m_mutex);
    // Only the call that finds m_quiescing unset announces. If unblock or quiesce has already set
    // it, nothing is announced here.
    announce = !m_quiescing;
    m_quiescing = true;
  }
  if (announce) announceDisconnect();
  if (m_messageConnection) m_messageConnection->quiesce();
  if (tellRemote) {
    try {
      m_controlConnection->disconnectSender(clean, reason);
    } catch (const std::exception& e) {
      // A peer that is already gone cannot be told, and the local teardown has to go on
      // regardless.
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.disconnect() - ignoring %s", e.what());
    }
  }
  // The connection was quiesced above: nothing more is written to it.
  quiesce(ConnectionEnd::kDropBacklog);
  {
    AutoMutex lock(&m_mutex);
    lowerQuiesceCountLocked();
  }
  m_quiescer.quiesce();
  if (m_messageConnection) m_messageConnection->close();
  // Unregistering below may drop the last other references to this proxy; self keeps it alive, as
  // the lines after that still use its members.
  IntrusivePtr<MessageReceiver_Proxy> self(this, "MessageReceiverProxy::disconnect");
  corba::MessageSenderImpl::removeReceiverProxy(m_componentIDs, getConnectionId());
  m_controlConnection->setReceiverProxy(IntrusivePtr<MessageReceiver_Proxy>());
  m_controlConnection->removeCallback(MessageReceiver_Proxy_Callback::CALLBACK_NAME);
  if (m_messageConnection) m_messageConnection->removeCallback(MessageReceiver_Proxy_Callback::CALLBACK_NAME);
}

// ---------------------------------------------------------------------------
// Connecting

IntrusivePtr<MessageReceiver_Proxy> MessageReceiver_Proxy::connect(const IntrusivePtr<ControlConnection>& control,
                                                                   const IntrusivePtr<MessageConnection>& message,
                                                                   message::MessageSenderInterface* sender,
                                                                   ComponentIDTuple& ids,
                                                                   const std::vector<std::string>& channels,
                                                                   bool& disconnectIfSlow) {
  // A null message asks for a new connection to the control connection's server; it is negotiated
  // and started before use. Otherwise the caller's connection is used as it is.
  IntrusivePtr<MessageConnection> connection(message.get(), "MessageReceiver_Proxy::connect");
  bool receiverPending = false;
  try {
    if (!connection) {
      connection = Connection::make<MessageConnection>("MessageReceiver_Proxy::connect",
                                                       control->getServerHost().c_str(), control->getServerPort(),
                                                       control->getLocalIds());
      connection->negotiate(true);
      connection->start();
    }
    ids = control->getComponentIDs();
    // Marks the control connection while the proxy is being set up; the local flag records that
    // there is something to undo if a later step fails.
    control->setReceiverPending(true);
    receiverPending = true;
    if (control->isStillConnectedSender()) {
      messagingLog(LoggingService::DEBUG,
                   "MessageReceiver_Proxy.connect() - still connected remotely, will try disconnecting");
      // The peer still holds an earlier registration, which has to go before connectSender makes a
      // new one.
      control->disconnectSender(false, "Inconsistent connection state when about to connect");
    } else {
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.connect() - not connected remotely, good");
    }
    bool scratch = false;
    bool haveAck = false;
    uint64_t initialAck = 0;
    ids = connection->connectSender(control->getLocalIds(), nullptr, channels, disconnectIfSlow, scratch, false,
                                    haveAck, initialAck);
    // Without a reported acknowledgement the level starts at 0, so everything sent counts as
    // outstanding until it is acknowledged.
    IntrusivePtr<MessageReceiver_Proxy> proxy(
        new MessageReceiver_Proxy(control, connection, sender, ids,
                                  static_cast<float>(TimeoutHelper::TIMEOUT_DEFAULT), haveAck ? initialAck : 0),
        "this");
    // Registered before the connection is announced, so the proxy is already filed when
    // receiverConnected is called.
    corba::MessageSenderImpl::registerConnection(ids, proxy);
    corba::OutOfBandSenderImpl::receiverConnected(control->getProcessName().c_str(),
                                                  control->getRemoteAddress().c_str(), ids);
    control->setReceiverPending(false);
    control->setSenderPending(false);
    messagingLog(LoggingService::DEBUG, "Successfully connected to the receiver.");
    return proxy;
  } catch (...) {
    if (receiverPending) control->setReceiverPending(false);
    control->setSenderPending(false);
    // Closes only a connection made here; one passed in by the caller stays open.
    if (connection && !message) connection->close();
    try {
      // Rethrown inside its own try to sort the failure by type after the common cleanup. The
      // caller sees a MessagingException in each case: the original one, or a new one carrying the
      // text.
      throw;
    } catch (const message::MessagingException& e) {
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.connect() - %s", e.what());
      throw;
    } catch (const std::exception& e) {
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.connect() - %s", e.what());
      throw message::MessagingException(e.what(), LoggingService::WARN);
    } catch (...) {
      messagingLog(LoggingService::DEBUG, "MessageReceiver_Proxy.connect() - %s", "Caught unknown exception");
      throw message::MessagingException("Caught unknown exception", LoggingService::WARN);
    }
  }
}

// ---------------------------------------------------------------------------
// Text forms

std::string MessageReceiver_Proxy::toString(const std::string& indent) {
  AutoMutex lock(&m_mutex);
  const std::string field = indent + "        ";
  std::string out = indent + "MessageReceiver_Proxy:\n";
  out += field + "m_highestAckError=" + std::to_string(m_highestAckError) + "\n";
  out += field + "m_highestAck=" + std::to_string(m_highestAck) + "\n";
  out += field + "m_highestMsgBlock=" + std::to_string(m_highestMsgBlock) + "\n";
  out += field + "m_highestMsgSent=" + std::to_string(m_highestMsgSent) + "\n";
  out += field + "m_blockedWaitingForAck=" + std::to_string(m_blockedWaitingForAck) + "\n";
  // The slow test moves the time ring, so even this text form needs m_mutex and changes the
  // proxy's state.
  out += field + (isSlowLocked(nullptr) ? "is Slow " : "is not slow ") + "\n";
  return out;
}

const char* const MessageReceiver_Proxy_Callback::CALLBACK_NAME = "MessageReceiver_Proxy";

void MessageReceiver_Proxy_Callback::connectionClosed(Connection* connection) {
  // The same callback class sits on both connections, but only the loss of the control connection
  // acts here; for a message connection the cast gives null.
  auto* control = dynamic_cast<ControlConnection*>(connection);
  if (control == nullptr) return;
  IntrusivePtr<MessageReceiver_Proxy> proxy = control->getReceiverProxy("MR_Proxy_CloseCallback");
  // The local reference keeps the proxy alive during the call. The remote side is not told, since
  // the connection that would carry the message has just closed.
  if (proxy) proxy->disconnectFromRemote(false, "Connection closed", false);
}

}  // namespace com::veloq::transport
