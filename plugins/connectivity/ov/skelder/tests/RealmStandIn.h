// RealmStandIn: a realm server of our own for the tests of the skelder
// client and of ov-transport, listening on a free loopback port in the test
// process. It greets sessions (keeping a session id that a reconnecting
// client presents), and has switches to refuse a user, stay silent, drop
// every connection, report an asynchronous failure, and stop and start
// again on the same port. Given a certificate and key it speaks TLS
// ("tcps").
//
//   RealmStandIn realm("realm1");
//   auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
//   realm.dropConnections();
//
// Thread safety: every function may be called from any thread;
// sendAsyncError only on a plain realm (a TLS link takes one writer, and the
// connection's own thread answers on it).
#ifndef VQ_SKELDER_TESTS_REALMSTANDIN_H
#define VQ_SKELDER_TESTS_REALMSTANDIN_H

#include <cstdint>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace com::vontix::skelder::wire {
class Link;
}

namespace com::vontix::skelder::testsupport {

class RealmStandIn {
 public:
  struct Tls {
    std::string certificateFile;
    std::string keyFile;
  };
  explicit RealmStandIn(std::string realmName, bool clustered = false, Tls tls = {});
  ~RealmStandIn();
  RealmStandIn(const RealmStandIn&) = delete;
  RealmStandIn& operator=(const RealmStandIn&) = delete;

  uint16_t port() const { return port_; }
  // "tcp://127.0.0.1:<port>", "tcps://" for a TLS realm; host in place of
  // the address when given.
  std::string rname(const std::string& host = "127.0.0.1") const;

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
  void serve(int number, int fd);

  const std::string realmName_;
  const bool clustered_;
  uint16_t port_ = 0;
  mutable std::mutex mutex_;
  int listener_ = -1;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  const Tls tls_;
  struct Open {
    int fd;
    wire::Link* link;  // null until the link is made
  };
  std::map<int, Open> open_;  // by connection number
  int connectionsMade_ = 0;
  std::set<std::string> refused_;
  bool silent_ = false;
  int welcomes_ = 0;
  int nextSession_ = 0;
  unsigned long long nextConnection_ = 100;
};

}  // namespace com::vontix::skelder::testsupport

#endif
