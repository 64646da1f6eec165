// RealmStandIn: a realm server of our own for the tests of the skelder
// client and of ov-transport, listening on a free loopback port in the test
// process. It greets sessions (keeping a session id that a reconnecting
// client presents) and keeps channels: their attributes with a unique id,
// their stored events (ids from 0 per channel), their access lists, the
// transactions published to them and their subscribers. Its switches
// refuse a user, deny a user the channels, stay silent, answer requests
// late, fail the next commits (an exceeded limit, a forgotten
// transaction), hide a channel from the next lookup, delete a channel,
// drop every connection, report an asynchronous failure, and stop and
// start again on the same port (keeping the channels). Given a certificate
// and key it speaks TLS ("tcps").
//
//   RealmStandIn realm("realm1");
//   auto session = sSessionFactory::create(sSessionAttributes(realm.rname(), 2));
//   realm.dropConnections();
//
// Thread safety: every function may be called from any thread; everything
// the realm sends goes out under its one lock.
#ifndef VQ_SKELDER_TESTS_REALMSTANDIN_H
#define VQ_SKELDER_TESTS_REALMSTANDIN_H

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sChannelAttributes.h"
#include "sConsumeEvent.h"
#include "sStorePermission.h"

namespace com::vontix::skelder::wire {
class Link;
struct Frame;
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
  // Channel lookups and creations of user are refused.
  void denyChannels(const std::string& user);
  // Requests are answered this many milliseconds late (after the client's
  // request time-out, when it is shorter).
  void setAnswerDelay(int milliseconds);
  // The next count commits fail with this failure kind (wire::failure);
  // kNoTransaction also forgets the transaction.
  void failCommits(const std::string& kind, int count);
  // The next lookup of name answers that there is no such channel.
  void hideChannelOnce(const std::string& name);
  // What is committed to channel from is committed to channel to as well,
  // as another publisher on the realm would (for round trips through one
  // client).
  void mirror(const std::string& from, const std::string& to);

  // The channel's unique id; the realm's own channels need no permission.
  int64_t addChannel(const std::string& name);
  // Subscribers hear of it (event id -2); true when it existed.
  bool deleteChannel(const std::string& name);
  bool hasChannel(const std::string& name) const;
  client::sChannelAttributes attributesOf(const std::string& name) const;
  std::vector<client::sStorePermission> permissionsOf(const std::string& name) const;
  std::vector<std::shared_ptr<client::sConsumeEvent>> storedEvents(const std::string& name) const;
  // Stores events on the channel, as one commit, and sends them to its
  // subscribers together.
  void publish(const std::string& name, const std::vector<std::shared_ptr<client::sConsumeEvent>>& events);
  int commits() const;
  int subscribers(const std::string& name) const;
  // Closes the port and every connection; start() listens on it again.
  void stop();
  void start();

  // Greetings answered so far.
  int welcomes() const;
  int openConnections() const;

 private:
  struct Channel {
    client::sChannelAttributes attributes;
    std::vector<std::string> events;  // encoded, with their ids
    std::vector<client::sStorePermission> permissions;
  };
  struct Transaction {
    std::string channel;
    std::vector<std::string> events;
    bool committed = false;
  };
  struct Subscriber {
    int connection;
    std::string id;
    std::string channel;
  };

  void acceptLoop(int listener);
  void serve(int number, int fd);
  // One request of connection number (under the lock); false when it has
  // no answer.
  bool answer(int number, const std::string& user, const wire::Frame& request, wire::Frame& reply);
  void commitLocked(Channel& channel, const std::string& name, std::vector<std::string> events, bool andMirror = true);
  void sendLocked(int number, const wire::Frame& frame);

  const std::string realmName_;
  const bool clustered_;
  uint16_t port_;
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
  std::set<std::string> deniedChannels_;
  int answerDelay_ = 0;
  std::string commitFailure_;
  int commitFailures_ = 0;
  std::set<std::string> hidden_;
  std::map<std::string, std::string> mirrors_;
  std::map<std::string, Channel> channels_;
  int64_t nextUniqueId_ = 1000;
  std::map<std::string, Transaction> transactions_;
  std::vector<Subscriber> subscribers_;
  int commits_ = 0;
  int nextSession_ = 0;
  unsigned long long nextConnection_ = 100;
};

}  // namespace com::vontix::skelder::testsupport

#endif
