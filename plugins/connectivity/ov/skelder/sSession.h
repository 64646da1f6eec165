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
// Channels: findChannel looks a channel up on the realm, createChannel
// creates one with an access list; both answer a channel that keeps the
// session alive. Every request waits for the realm's answer at most the
// request time-out (sConsts). A lost connection fails the requests in
// flight with sSessionNotConnectedException, and a reconnection renews
// every subscription from the event after the last one received.
//
// Errors of init: sSessionAlreadyInitialisedException on a second call,
// sSecurityException when a realm refuses the user or a "tcps" realm fails
// its verification (TlsLink.h: never a fallback to plain TCP),
// sRealmUnreachableException when no realm answers. close() of a session
// never initialised throws sSessionNotConnectedException.
//
// Errors of the requests: sSessionNotConnectedException while the session
// is not connected, sRequestTimedOutException, and the realm's failures
// (sChannelNotFoundException, sChannelAlreadyExistsException,
// sSecurityException, ...).
//
// Thread safety: every function may be called from any thread. Listeners
// are called on the connection thread, without the session's lock, and
// must be removed before they are destroyed; remove* does not wait for a
// call in progress, so remove them and then close().
#ifndef VQ_SKELDER_SSESSION_H
#define VQ_SKELDER_SSESSION_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Link.h"
#include "Wire.h"
#include "sChannelAttributes.h"
#include "sListeners.h"
#include "sSessionAttributes.h"
#include "sStorePermission.h"

namespace com::vontix::skelder::client {

class sChannel;
class sEventListener;
class Subscription;

class sSession : public std::enable_shared_from_this<sSession> {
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

  // The channel named in attributes. fromCache: answer a channel this
  // session found before without asking the realm again.
  std::shared_ptr<sChannel> findChannel(const sChannelAttributes& attributes, bool fromCache);
  // Creates the channel of attributes with the access list; timeoutMs 0
  // means the request time-out.
  std::shared_ptr<sChannel> createChannel(const sChannelAttributes& attributes, long timeoutMs,
                                          const std::vector<sStorePermission>& permissions);

  // For the library's channels and transactions: one request and the
  // realm's answer (a Failure is thrown as its exception).
  wire::Frame request(wire::Op op, std::vector<std::string> fields, long timeoutMs = 0);
  std::shared_ptr<Subscription> subscribe(const std::string& channel, sEventListener* listener, int64_t fromEid);
  void unsubscribe(const std::shared_ptr<Subscription>& subscription, bool dropQueue);

  void addReconnectHandler(sReconnectHandler* handler);
  void removeReconnectHandler(sReconnectHandler* handler);
  void addAsyncExceptionListener(sAsyncExceptionListener* listener);
  void removeAsyncExceptionListener(sAsyncExceptionListener* listener);

 private:
  struct Connection {
    std::shared_ptr<wire::Link> link;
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
  void dispatch(wire::Frame& frame);
  // Sends without waiting for an answer; false when the link failed.
  bool post(wire::Link& link, const wire::Frame& frame);
  // On the connection thread, after a reconnection.
  void renewSubscriptions();
  std::shared_ptr<sChannel> channelFrom(const wire::Frame& answer);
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
  // Answers to requests in flight, by request id; empty until answered.
  std::map<uint64_t, std::optional<wire::Frame>> pending_;
  uint64_t nextRequest_ = 0;
  // Counts connections lost, so that a waiting request notices its loss.
  uint64_t losses_ = 0;
  std::condition_variable answered_;
  std::map<uint64_t, std::shared_ptr<Subscription>> subscriptions_;
  uint64_t nextSubscription_ = 0;
  std::map<std::string, std::weak_ptr<sChannel>> found_;
  // One writer on the link at a time.
  std::mutex writeMutex_;
  std::thread thread_;
};

}  // namespace com::vontix::skelder::client

#endif
