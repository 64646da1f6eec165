// Connection: the common part of control and message connections to a
// remote component: the peer's address, the named close callbacks of the
// connection's users, and closing with a wait for it.
//
// close() runs once: it marks the connection closed, lets the subclass end
// its traffic (closeTransport), then calls every registered callback. The
// callbacks run with no lock held, so a callback may remove callbacks or
// close other connections; a callback removed while close() runs may still be
// called once (it stays alive until then). A callback's exception is logged
// at DEBUG and the others still run.
//
// Lock order: the callback lock is a leaf: nothing is called under it.
// Thread safety: every operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_CONNECTION_H
#define VQCLIENT_TRANSPORT_CONNECTION_H

#include <map>
#include <memory>
#include <string>

#include "platform/RefCountedObject.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "transport/ConnectionCloseCallback.h"

namespace com::veloq::transport {

class Connection : public RefCountedObject {
 public:
  // remoteHost may be null (an empty host).
  Connection(const char* remoteHost, int remotePort);
  ~Connection() override;

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // "host:port".
  std::string getRemoteAddress() const;
  const std::string& getRemoteHost() const { return m_remoteHost; }
  int getRemotePort() const { return m_remotePort; }

  // Closes the connection; later calls do nothing.
  virtual void close();
  // Blocks until close() has finished (callbacks included) and the
  // connection's own traffic has stopped (waitForTransport). Returns at once
  // when called from inside the traffic it would wait for.
  void waitForClose();
  bool isClosed() const;

  // Registers callback under name, deleting one registered under that name
  // before. Takes ownership of callback.
  void addCallback(const char* name, ConnectionCloseCallback* callback);
  // Deletes and removes the callback of that name; no effect when none.
  void removeCallback(const char* name);

 protected:
  // Ends the connection's traffic (closes its socket); called once by close()
  // before the callbacks. No lock of this class is held.
  virtual void closeTransport() {}
  // Waits until the connection's traffic has stopped; called by
  // waitForClose() after close() completed. No lock of this class is held.
  virtual void waitForTransport() {}

 private:
  const std::string m_remoteHost;
  const int m_remotePort;

  mutable Mutex m_callbackMutex{"Connection::m_callbackMutex"};
  Condition m_closedCondition{m_callbackMutex};
  bool m_closing = false;
  bool m_closed = false;
  std::map<std::string, std::shared_ptr<ConnectionCloseCallback>> m_callbacks;
};

}  // namespace com::veloq::transport

#endif
