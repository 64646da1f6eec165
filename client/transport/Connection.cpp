#include "transport/Connection.h"

#include <exception>
#include <vector>

#include "logging/CustomLogger.h"
#include "logging/ProcessLogger.h"
#include "threads/AutoMutex.h"

namespace com::veloq::transport {

Connection::Connection(const char* remoteHost, int remotePort)
    : m_remoteHost(remoteHost != nullptr ? remoteHost : ""), m_remotePort(remotePort) {}

Connection::~Connection() = default;

std::string Connection::getRemoteAddress() const { return m_remoteHost + ":" + std::to_string(m_remotePort); }

void Connection::close() {
  std::vector<std::shared_ptr<ConnectionCloseCallback>> callbacks;
  {
    AutoMutex lock(&m_callbackMutex);
    if (m_closing) return;
    m_closing = true;
  }
  closeTransport();
  {
    AutoMutex lock(&m_callbackMutex);
    for (auto& [name, callback] : m_callbacks) callbacks.push_back(callback);
  }
  // A failing callback must not keep the connection from counting as
  // closed: waitForClose() would wait for ever.
  for (auto& callback : callbacks) {
    try {
      callback->connectionClosed(this);
    } catch (const std::exception& e) {
      msgliblogger->callLogger(logging::LoggingService::DEBUG, "Connection.close() - %s", e.what());
    }
  }
  AutoMutex lock(&m_callbackMutex);
  m_closed = true;
  m_closedCondition.broadcast();
}

void Connection::waitForClose() {
  {
    AutoMutex lock(&m_callbackMutex);
    while (!m_closed) m_closedCondition.wait();
  }
  waitForTransport();
}

bool Connection::isClosed() const {
  AutoMutex lock(&m_callbackMutex);
  return m_closed;
}

void Connection::addCallback(const char* name, ConnectionCloseCallback* callback) {
  std::shared_ptr<ConnectionCloseCallback> owned(callback);
  // Destroyed after the lock is released: a callback's destructor may do
  // anything.
  std::shared_ptr<ConnectionCloseCallback> previous;
  AutoMutex lock(&m_callbackMutex);
  previous = std::move(m_callbacks[name]);
  m_callbacks[name] = std::move(owned);
}

void Connection::removeCallback(const char* name) {
  std::shared_ptr<ConnectionCloseCallback> removed;
  AutoMutex lock(&m_callbackMutex);
  auto it = m_callbacks.find(name);
  if (it == m_callbacks.end()) return;
  removed = std::move(it->second);
  m_callbacks.erase(it);
}

}  // namespace com::veloq::transport
