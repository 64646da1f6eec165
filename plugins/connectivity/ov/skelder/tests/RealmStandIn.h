// RealmStandIn: a realm server of our own for the tests of the skelder
// client and of ov-transport, listening on a free loopback port in the test
// process. It greets sessions (keeping a session id that a reconnecting
// client presents), and has switches to refuse a user, stay silent, drop
// every connection, report an asynchronous failure, and stop and start
// again on the same port.
//
//   RealmStandIn realm("realm1");
//   auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
//   realm.dropConnections();
//
// Thread safety: every function may be called from any thread.
#ifndef VQ_SKELDER_TESTS_REALMSTANDIN_H
#define VQ_SKELDER_TESTS_REALMSTANDIN_H

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace com::vontix::skelder::testsupport {

class RealmStandIn {
 public:
  explicit RealmStandIn(std::string realmName, bool clustered = false);
  ~RealmStandIn();
  RealmStandIn(const RealmStandIn&) = delete;
  RealmStandIn& operator=(const RealmStandIn&) = delete;

  uint16_t port() const { return port_; }
  // "tcp://127.0.0.1:<port>".
  std::string rname() const;

  void refuseUser(const std::string& user);
  // Greetings get no answer.
  void setSilent(bool silent);
  void dropConnections();
  void sendAsyncError(const std::string& text);
  // Closes the port and every connection; start() listens on it again.
  void stop();
  void start();

  // Greetings answered so far.
  int welcomes() const;
  int openConnections() const;

 private:
  void acceptLoop(int listener);
  void serve(int fd);

  const std::string realmName_;
  const bool clustered_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  int listener_ = -1;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  std::set<int> open_;
  std::set<std::string> refused_;
  bool silent_ = false;
  int welcomes_ = 0;
  int nextSession_ = 0;
  unsigned long long nextConnection_ = 100;
};

}  // namespace com::vontix::skelder::testsupport

#endif
