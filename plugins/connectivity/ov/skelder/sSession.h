// sSession: one client session with a realm server, over one TCP connection
// at a time. init() connects to the first realm of the attributes' list
// that answers and identifies the user; from then on a connection thread of
// the session reads what the realm sends. When the connection is lost the
// thread tells the reconnection handlers (disconnected), then, for as long
// as every handler's tryAgain answers true, tries the realm list again
// after each reconnection interval (the first attempt at once when
// reconnection is immediate, sConsts), presenting the session id so the
// realm keeps it; on success it tells them reconnected. close() ends the
// connection and the thread.
//
//   auto session = sSessionFactory::create(sSessionAttributes("tcp://127.0.0.1:9000", 2), "alice");
//   session->init();
//   session->addReconnectHandler(&handler);
//   ...
//   session->close();
//
// Errors of init: sSessionAlreadyInitialisedException on a second call,
// sSecurityException when a realm refuses the user or a "tcps" realm fails
// its verification (TlsLink.h: never a fallback to plain TCP),
// sRealmUnreachableException when no realm answers. close() of a session
// never initialised throws sSessionNotConnectedException.
//
// Thread safety: every function may be called from any thread. Listeners
// are called on the connection thread, without the session's lock, and
// must be removed before they are destroyed; remove* does not wait for a
// call in progress, so remove them and then close().
#ifndef VQ_SKELDER_SSESSION_H
#define VQ_SKELDER_SSESSION_H

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Link.h"
#include "sListeners.h"
#include "sSessionAttributes.h"

namespace com::vontix::skelder::client {

class sSession {
 public:
  sSession(sSessionAttributes attributes, std::string user);
  // Closes the session when that was not done.
  ~sSession();
  sSession(const sSession&) = delete;
  sSession& operator=(const sSession&) = delete;

  // The threads the session may use for deliveries; kept for them.
  void setThreadPoolSize(int threads);
  int getThreadPoolSize() const;
  void init();
  bool isConnected() const;
  void close();

  // The realm's id for the session; empty before init.
  std::string getId() const;
  // The id of the current connection; all bits set before init.
  unsigned long long getSessionConnectionId() const;
  // The name the connected realm gave itself.
  std::string getServerRealmName() const;
  // The realm names tried, and which one is in use.
  std::string getConnectionList() const;
  bool isMemberOfCluster() const;
  // The user the session acts for: the given name, else the process's
  // login name.
  std::string getSubjectObject() const;
  // The largest event data a publish accepts.
  static size_t getMaxBufferSize();

  void addReconnectHandler(sReconnectHandler* handler);
  void removeReconnectHandler(sReconnectHandler* handler);
  void addAsyncExceptionListener(sAsyncExceptionListener* listener);
  void removeAsyncExceptionListener(sAsyncExceptionListener* listener);

 private:
  struct Connection {
    std::unique_ptr<wire::Link> link;
    std::string realmName;
    std::string sessionId;
    unsigned long long connectionId = ~0ULL;
    bool clustered = false;
    std::string realmUsed;
  };

  // Tries the realms in order, presenting previousId.
  Connection connect(const std::string& previousId) const;
  void run();
  // Reads frames until the connection ends.
  void readUntilLost(wire::Link& link);
  // On the connection thread: false when the session was closed meanwhile.
  bool reconnect();
  template <typename Call>
  void eachHandler(Call&& call);

  const sSessionAttributes attributes_;
  const std::string user_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  Connection connection_;
  bool initialised_ = false;
  bool connected_ = false;
  bool closing_ = false;
  int threadPoolSize_ = 1;
  std::vector<sReconnectHandler*> reconnectHandlers_;
  std::vector<sAsyncExceptionListener*> exceptionListeners_;
  std::thread thread_;
};

}  // namespace com::vontix::skelder::client

#endif
