#include "transport/MessageReceiver_Proxy.h"

#include <cctype>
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
#include "message/Message.h"
#include "message/MessageSenderInterface.h"
#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "transport/ControlConnection.h"
#include "transport/MessageConnection.h"
#include "transport/MessageSenderImpl.h"
#include "transport/OutOfBandSenderImpl.h"

namespace com::veloq::transport {

std::atomic<uint64_t> MessageReceiver_Proxy::nextConnectionId{1};

float MessageReceiver_Proxy::default_maxOutstandingTime = 10.0f;
uint64_t MessageReceiver_Proxy::default_maxOutstandingMemory = 10485760;

namespace {

using tarnwell::connectivity::data_t;
namespace options = tarnwell::connectivity::get_config_options_details;

// The largest count of kilobytes whose byte count fits in 64 bits.
constexpr uint64_t kMaxKb = UINT64_MAX / 1024;

bool finiteAsFloat(double seconds) { return std::isfinite(seconds) && std::fabs(seconds) <= FLT_MAX; }

// The seconds of "MaxOutstandingTime=", read as "%f" reads them.
bool legacySeconds(const char* text, float& seconds) {
  float value = 0;
  if (std::sscanf(text, "%f", &value) != 1 || !finiteAsFloat(value)) return false;
  seconds = value;
  return true;
}

// The bytes of "MaxOutstandingBytes=": leading blanks, an optional '+', then
// decimal digits; what follows them is ignored. A sign of minus or a count
// beyond 64 bits does not read.
bool legacyBytes(const char* text, uint64_t& bytes) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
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
  if (value.type() != trw_integer && !isString(value)) throw std::runtime_error(error);
  try {
    return options::convert<long>::convert_to(value);
  } catch (const std::exception&) {
    throw std::runtime_error(error);
  }
}

}  // namespace

void MessageReceiver_Proxy::configure(VQ_ConfigFile* file, map_t& configuration) {
  forEachConfigFileEntry(file, "Messaging", [](const char* entry) {
    if (const char* time = configFileEntryValue(entry, "MaxOutstandingTime"); time != nullptr && *time != '\0') {
      legacySeconds(time, default_maxOutstandingTime);
    } else if (const char* bytes = configFileEntryValue(entry, "MaxOutstandingBytes");
               bytes != nullptr && *bytes != '\0') {
      legacyBytes(bytes, default_maxOutstandingMemory);
    }
  });

  auto section = configuration.find(data_t("messaging"));
  if (section == configuration.end()) section = configuration.find(data_t("server"));
  if (section == configuration.end()) return;
  map_t& settings = section->second.apply_visitor(
      tarnwell::connectivity::details::MapExtractor("Configuration error: server must be a map not %s"));

  auto secs = settings.find(data_t("maxOutstandingSecs"));
  if (secs != settings.end()) {
    double seconds = secondsSetting(secs->second);
    if (!finiteAsFloat(seconds)) throw std::runtime_error("server configuration maxOutstandingSecs must be a float");
    default_maxOutstandingTime = static_cast<float>(seconds);
    settings.erase(secs);
  }

  auto kb = settings.find(data_t("maxOutstandingKb"));
  if (kb != settings.end()) {
    long kilobytes = kbSetting(kb->second);
    if (kilobytes < 0 || static_cast<uint64_t>(kilobytes) > kMaxKb)
      throw std::runtime_error("server configuration maxOutstandingKb must be an integer between 0 and " +
                               std::to_string(kMaxKb));
    default_maxOutstandingMemory = static_cast<uint64_t>(kilobytes) * 1024;
    settings.erase(kb);
  }
}

MessageReceiver_Proxy::MessageReceiver_Proxy(const IntrusivePtr<ControlConnection>& control,
                                             const IntrusivePtr<MessageConnection>& message,
                                             message::MessageSenderInterface* sender, ComponentIDTuple ids,
                                             float timeoutSeconds, uint64_t limit)
    : m_ids(ids),
      m_control(control.get(), "MessageReceiver_Proxy"),
      m_message(message.get(), "MessageReceiver_Proxy"),
      m_remoteProcessName(control->getProcessName()),
      m_timeout(timeoutSeconds),
      m_limit(limit),
      m_sender(sender) {}

MessageReceiver_Proxy::~MessageReceiver_Proxy() = default;

std::string MessageReceiver_Proxy::getRemoteAddress() const { return m_control->getRemoteAddress(); }
std::string MessageReceiver_Proxy::getRemoteHost() const { return m_control->getRemoteHost(); }
int MessageReceiver_Proxy::getRemotePort() const { return m_control->getRemotePort(); }

IntrusivePtr<ControlConnection> MessageReceiver_Proxy::getControlConnection(const char* who) const {
  return IntrusivePtr<ControlConnection>(m_control.get(), who);
}

void MessageReceiver_Proxy::setSenderInterface(message::MessageSenderInterface* sender) {
  m_sender.store(sender, std::memory_order_release);
}

message::MessageSenderInterface* MessageReceiver_Proxy::getSenderInterface() const {
  return m_sender.load(std::memory_order_acquire);
}

void MessageReceiver_Proxy::showMessage(const Message& message, bool ackRequested) {
  if (!m_message) throw message::MessagingException("No message connection");
  m_message->sendMessage(message, ackRequested);
}

void MessageReceiver_Proxy::transferMessage(Message* message, bool ackRequested) {
  std::unique_ptr<Message> owned(message);
  showMessage(*owned, ackRequested);
}

void MessageReceiver_Proxy::showMessageNB(const Message& message, bool ackRequested) {
  showMessage(message, ackRequested);
}

bool MessageReceiver_Proxy::transferMessageNB(Message* message, bool ackRequested) {
  transferMessage(message, ackRequested);
  return true;
}

void MessageReceiver_Proxy::setMaximumOutstanding(bool, double) {}
void MessageReceiver_Proxy::blockIfSlow(const Message&) {}
bool MessageReceiver_Proxy::isSlow() { return false; }
void MessageReceiver_Proxy::unblock() {}

bool MessageReceiver_Proxy::startRemoteLocked() {
  if (m_disconnecting) return false;
  ++m_activeRemote;
  return true;
}

void MessageReceiver_Proxy::finishRemoteLocked() {
  if (--m_activeRemote == 0) m_remoteCondition.broadcast();
}

void MessageReceiver_Proxy::lowerQuiesceCountLocked() {
  if (m_quiesceCount != 1) --m_quiesceCount;
}

void MessageReceiver_Proxy::quiesce() {
  {
    AutoMutex lock(&m_mutex);
    m_disconnecting = true;
    ++m_quiesceCount;
  }
  if (m_message) {
    m_message->close();
    m_message->waitForClose();
  }
  AutoMutex lock(&m_mutex);
  while (m_activeRemote != 0) m_remoteCondition.wait();
}

void MessageReceiver_Proxy::disconnect() { disconnect(true, "Other party requested disconnection"); }

void MessageReceiver_Proxy::disconnectFromRemote(bool clean, const char* reason, bool notifyRemote) {
  corba::MessageSenderImpl::disconnectReceiverProxy(m_ids, getConnectionId(), clean, reason, notifyRemote);
}

void MessageReceiver_Proxy::announceDisconnect() {
  {
    AutoMutex lock(&m_mutex);
    if (m_announcedDisconnect) return;
    m_announcedDisconnect = true;
  }
  corba::OutOfBandSenderImpl::receiverDisconnected(m_remoteProcessName.c_str(), getRemoteAddress().c_str(), m_ids);
}

void MessageReceiver_Proxy::disconnect(bool, const char*, bool) {
  announceDisconnect();
  quiesce();
  {
    AutoMutex lock(&m_mutex);
    lowerQuiesceCountLocked();
  }
  IntrusivePtr<MessageReceiver_Proxy> self(this, "MessageReceiver_Proxy::disconnect");
  corba::MessageSenderImpl::removeReceiverProxy(m_ids, getConnectionId());
  m_control->setReceiverProxy(nullptr);
}

}  // namespace com::veloq::transport
