#include "transport/ControlConnection.h"

#include "message/MessagingException.h"
#include "threads/AutoMutex.h"
#include "transport/MessageReceiver_Proxy.h"
#include "transport/MessageSender_Proxy.h"

namespace com::veloq::transport {

namespace {

[[noreturn]] void noProtocol() { throw message::MessagingException("ControlConnection: no request protocol"); }

}  // namespace

ControlConnection::ControlConnection(const char* serverHost, int serverPort, const char* processName,
                                     ComponentIDTuple localIds)
    : Connection(serverHost, serverPort),
      m_serverHost(serverHost != nullptr ? serverHost : ""),
      m_serverPort(serverPort),
      m_processName(processName != nullptr ? processName : ""),
      m_localIds(localIds) {}

ControlConnection::~ControlConnection() = default;

void ControlConnection::ping() { noProtocol(); }
message::ComponentIDTuple ControlConnection::getComponentIDs() { noProtocol(); }
bool ControlConnection::isStillConnectedReceiver() { noProtocol(); }
void ControlConnection::disconnectReceiver(bool, const char*) { noProtocol(); }
void ControlConnection::sendAck(uint64_t, bool, uint64_t, bool) { noProtocol(); }
void ControlConnection::sendError(uint64_t, int, const char*) { noProtocol(); }
void ControlConnection::addChannels(const std::vector<std::string>&, const IntrusivePtr<ControlConnection>&) {
  noProtocol();
}
void ControlConnection::removeChannels(const std::vector<std::string>&, const IntrusivePtr<ControlConnection>&) {
  noProtocol();
}
void ControlConnection::removeAllChannels(const IntrusivePtr<ControlConnection>&) { noProtocol(); }

void ControlConnection::handleRequestAck() {
  IntrusivePtr<MessageSender_Proxy> proxy;
  {
    AutoMutex lock(&m_mutex);
    while (!m_senderProxy && !m_closing) m_condition.wait();
    proxy = m_senderProxy;
  }
  if (proxy) proxy->sendRequestedAck();
}

void ControlConnection::setSenderPending(bool pending) {
  AutoMutex lock(&m_mutex);
  m_senderPending = pending;
  if (!pending) m_condition.broadcast();
}

void ControlConnection::setReceiverPending(bool pending) {
  AutoMutex lock(&m_mutex);
  m_receiverPending = pending;
  if (!pending) m_condition.broadcast();
}

void ControlConnection::setSenderProxy(const IntrusivePtr<MessageSender_Proxy>& proxy) {
  IntrusivePtr<MessageSender_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_mutex);
  previous = m_senderProxy;
  m_senderProxy = proxy;
  if (proxy) {
    m_senderPending = false;
    m_condition.broadcast();
  }
}

void ControlConnection::setReceiverProxy(const IntrusivePtr<MessageReceiver_Proxy>& proxy) {
  IntrusivePtr<MessageReceiver_Proxy> previous;  // released after the lock
  AutoMutex lock(&m_mutex);
  previous = m_receiverProxy;
  m_receiverProxy = proxy;
  if (proxy && m_receiverPending) {
    m_receiverPending = false;
    m_condition.broadcast();
  }
}

IntrusivePtr<MessageSender_Proxy> ControlConnection::waitForSenderProxy(const char* who) {
  AutoMutex lock(&m_mutex);
  // Every connect path clears the flag, also when it fails.
  while (m_senderPending) m_condition.wait();
  return IntrusivePtr<MessageSender_Proxy>(m_senderProxy.get(), who);
}

IntrusivePtr<MessageReceiver_Proxy> ControlConnection::getReceiverProxy(const char* who) {
  AutoMutex lock(&m_mutex);
  return IntrusivePtr<MessageReceiver_Proxy>(m_receiverProxy.get(), who);
}

void ControlConnection::closeTransport() {
  AutoMutex lock(&m_mutex);
  m_closing = true;
  m_condition.broadcast();
}

}  // namespace com::veloq::transport
