/*
 * Serves a small realm on a loopback socket: one thread accepts connections and gives each its own
 * thread, which reads frames, handles greetings itself and passes other requests to answer.
 * Channels, transactions, subscribers and the test switches are shared by these threads and the
 * test under one mutex; answer and the functions ending in Locked expect the caller to hold it. A
 * commit numbers the events, stores them and sends them to the channel's subscribers on whatever
 * connection they are. Stopping ends the threads but keeps the channels, so a later start serves
 * them again.
 */
#include "RealmStandIn.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "Encoding.h"
#include "TlsLink.h"
#include "Wire.h"
#include "sExceptions.h"
#include "sPermission.h"
#include "testsupport/ports/FreePort.h"

namespace com::vontix::skelder::testsupport {

namespace wire = skelder::wire;

RealmStandIn::RealmStandIn(std::string realmName, bool clustered, Tls tls)
    : realmName_(std::move(realmName)),
      clustered_(clustered),
      // Claimed for the test process, so that no other test's server takes
      // it while this realm is stopped to be started again on it.
      port_(com::veloq::zavuvivivu::testsupport::freePort()),
      tls_(std::move(tls)) {
  start();
}

RealmStandIn::~RealmStandIn() { stop(); }

std::string RealmStandIn::rname(const std::string& host) const {
  return (tls_.certificateFile.empty() ? "tcp://" : "tcps://") + host + ":" + std::to_string(port_);
}

void RealmStandIn::start() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Lets a restarted realm bind its old port while closed connections of the last run still linger
  // in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port_);
  // A failure throws before listener_ or acceptor_ is touched, so there is no thread to join
  // afterwards.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    throw std::runtime_error("RealmStandIn cannot listen on port " + std::to_string(port_));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  listener_ = fd;
  // The thread gets its own copy of the descriptor and need not read listener_, which stop resets
  // under the lock.
  acceptor_ = std::thread([this, fd] { acceptLoop(fd); });
}

// Works in three steps: shut the sockets down to wake the blocked threads, join the acceptor, then
// join the connection threads. A second call, such as the destructor's after an explicit stop,
// finds no listener and no threads and does nothing.
void RealmStandIn::stop() {
  std::thread acceptor;
  std::vector<std::thread> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
    for (const auto& entry : open_) ::shutdown(entry.second.fd, SHUT_RDWR);
    acceptor = std::move(acceptor_);
  }
  // Joined without the lock, because the acceptor may need it to register a last connection before
  // it can return.
  if (acceptor.joinable()) acceptor.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Closed only after the acceptor has ended; closing earlier could let the descriptor number be
    // reused while accept still works on it.
    if (listener_ >= 0) ::close(listener_);
    listener_ = -1;
    // With the acceptor gone nobody adds to connections_, so the whole list can be taken and
    // joined outside the lock, which each connection thread needs for its own clean-up.
    connections = std::move(connections_);
  }
  for (std::thread& t : connections) t.join();
}

void RealmStandIn::acceptLoop(int listener) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    // Answers are small frames: without this each would wait for the
    // client's delayed acknowledgement.
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard<std::mutex> lock(mutex_);
    int number = ++connectionsMade_;
    // The entry is made before the thread starts, so serve finds its number in open_. The link
    // stays null until serve has made it.
    open_.emplace(number, Open{fd, nullptr});
    connections_.emplace_back([this, number, fd] { serve(number, fd); });
  }
}

void RealmStandIn::serve(int number, int fd) {
  std::unique_ptr<wire::Link> link;
  try {
    // Made without the lock, since a TLS handshake waits for the client and would hold up the
    // whole realm.
    link = tls_.certificateFile.empty() ? wire::plainLink(fd) : wire::tlsServerLink(fd, tls_.certificateFile, tls_.keyFile);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.at(number).link = link.get();
    }
    std::string user;
    while (std::optional<wire::Frame> frame = wire::receive(*link, -1)) {
      if (frame->op == wire::Op::Hello) {
        if (frame->fields.size() != 2) break;
        std::lock_guard<std::mutex> lock(mutex_);
        // Only greetings are dropped while silent; the connection stays open, and requests from
        // sessions already greeted are still answered.
        if (silent_) continue;
        wire::Frame reply;
        if (refused_.count(frame->fields[0]) != 0) {
          reply = {wire::Op::Refused, {"User " + frame->fields[0] + " is not permitted on realm " + realmName_}};
        } else {
          user = frame->fields[0];
          // A client without a session id gets a new one, session-1 for the first; a reconnecting
          // client gets back the id it presented.
          std::string id = frame->fields[1].empty() ? "session-" + std::to_string(++nextSession_) : frame->fields[1];
          // The connection number in the welcome comes from its own counter, so the first one sent
          // is 101 whatever the socket's number in open_.
          reply = {wire::Op::Welcome, {realmName_, id, std::to_string(++nextConnection_), clustered_ ? "1" : "0"}};
          ++welcomes_;
        }
        sendLocked(number, reply);
        continue;
      }
      int delay;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        delay = answerDelay_;
      }
      // Sleeps outside the lock, so that other connections and the test's switches go on
      // meanwhile. The request is carried out only after the sleep, so its effect is late as well
      // as its answer.
      if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      std::lock_guard<std::mutex> lock(mutex_);
      wire::Frame reply;
      // Request id 0 marks a request whose sender wants no answer: it is carried out, but the
      // reply is dropped. Reading field 0 cannot fail here, because answer returns false for a
      // frame without fields.
      if (answer(number, user, *frame, reply) && frame->fields.at(0) != "0") sendLocked(number, reply);
    }
  } catch (const client::sBaseClientException&) {
    // The client went away, failed the handshake or broke the protocol: its
    // connection ends.
  }
  // The link closes the socket when it goes, after this; a link that
  // could not be made has closed it already.
  std::lock_guard<std::mutex> lock(mutex_);
  // Removes the raw link pointer while the link still exists, so that no sender holding the lock
  // can reach a destroyed one. The lock is declared after the link and is therefore released
  // before the link goes.
  open_.erase(number);
  std::erase_if(subscribers_, [number](const Subscriber& s) { return s.connection == number; });
}

// A connection that has ended, or whose link is not made yet, is skipped silently. A failed send
// is swallowed too, so one lost subscriber does not keep a commit from reaching the others.
void RealmStandIn::sendLocked(int number, const wire::Frame& frame) {
  auto open = open_.find(number);
  if (open == open_.end() || open->second.link == nullptr) return;
  try {
    wire::send(*open->second.link, frame);
  } catch (const client::sBaseClientException&) {
    // That connection is going; its own thread ends it.
  }
}

// Field 0 is the request id, except in Unsubscribe, and is repeated at the front of each result or
// failure so that the client can match them. True means reply is filled in; false means that there
// is nothing more to send.
bool RealmStandIn::answer(int number, const std::string& user, const wire::Frame& request, wire::Frame& reply) {
  const std::vector<std::string>& f = request.fields;
  if (f.empty()) return false;
  const std::string& id = f[0];
  auto fail = [&](const char* kind, const std::string& text) {
    reply = {wire::Op::Failure, {id, kind, text}};
    return true;
  };
  auto result = [&](std::vector<std::string> fields) {
    fields.insert(fields.begin(), id);
    reply = {wire::Op::Result, std::move(fields)};
    return true;
  };
  auto malformed = [&] { return fail(wire::failure::kIllegal, "Malformed request"); };
  switch (request.op) {
    case wire::Op::FindChannel: {
      if (f.size() != 2) return malformed();
      if (deniedChannels_.count(user) != 0) return fail(wire::failure::kSecurity, "User " + user + " may not look up " + f[1]);
      auto found = channels_.find(f[1]);
      // The name is taken out of hidden_ only when the channel exists and the user may look it up,
      // so a lookup that would fail anyway does not use up the switch.
      if (found == channels_.end() || hidden_.erase(f[1]) != 0) {
        return fail(wire::failure::kNotFound, "No channel " + f[1] + " on realm " + realmName_);
      }
      return result({encoding::attributes(found->second.attributes)});
    }
    case wire::Op::CreateChannel: {
      if (f.size() != 3) return malformed();
      client::sChannelAttributes attributes = encoding::readAttributes(f[1]);
      if (deniedChannels_.count(user) != 0) {
        return fail(wire::failure::kSecurity, "User " + user + " may not create " + attributes.getName());
      }
      if (channels_.count(attributes.getName()) != 0) {
        return fail(wire::failure::kExists, "Channel " + attributes.getName() + " already exists");
      }
      // Ids start at 1000 and rise across all channels, so a channel deleted and created again
      // under its old name has a different id.
      attributes.setUniqueId(nextUniqueId_++);
      channels_[attributes.getName()] = Channel{attributes, {}, encoding::readPermissions(f[2])};
      return result({encoding::attributes(attributes)});
    }
    case wire::Op::LastEid: {
      if (f.size() != 2) return malformed();
      auto found = channels_.find(f[1]);
      if (found == channels_.end()) return fail(wire::failure::kNotFound, "No channel " + f[1]);
      // Event ids are positions from 0, so the last one is the count less one: -1 for an empty
      // channel, 1 for two events.
      return result({encoding::integer(static_cast<int64_t>(found->second.events.size()) - 1)});
    }
    case wire::Op::Publish: {
      if (f.size() < 3) return malformed();
      if (channels_.count(f[2]) == 0) return fail(wire::failure::kNotFound, "No channel " + f[2]);
      // The first publish under an id creates the transaction and later ones append to it. Nothing
      // reaches the channel before the commit.
      Transaction& tx = transactions_[f[1]];
      tx.channel = f[2];
      tx.events.insert(tx.events.end(), f.begin() + 3, f.end());
      return result({});
    }
    case wire::Op::Commit: {
      if (f.size() != 2) return malformed();
      auto tx = transactions_.find(f[1]);
      // Comes before the failure switch, so repeating a finished commit succeeds without storing
      // the events twice or using up one of the ordered failures.
      if (tx != transactions_.end() && tx->second.committed) return result({});
      if (commitFailures_ > 0) {
        --commitFailures_;
        // Erasing the transaction makes the failure last: once the switch has run out, the next
        // commit finds no such id and fails in the same way. Other failure kinds leave the events
        // in place for a retry.
        if (commitFailure_ == wire::failure::kNoTransaction && tx != transactions_.end()) transactions_.erase(tx);
        return fail(commitFailure_.c_str(), "Commit of " + f[1] + " refused");
      }
      if (tx == transactions_.end()) return fail(wire::failure::kNoTransaction, "No transaction " + f[1]);
      auto channel = channels_.find(tx->second.channel);
      if (channel == channels_.end()) return fail(wire::failure::kNotFound, "No channel " + tx->second.channel);
      commitLocked(channel->second, channel->first, std::move(tx->second.events));
      // A moved-from vector has no promised content, so it is emptied explicitly.
      tx->second.events.clear();
      tx->second.committed = true;
      return result({});
    }
    case wire::Op::Subscribe: {
      if (f.size() != 4) return malformed();
      auto channel = channels_.find(f[2]);
      if (channel == channels_.end()) return fail(wire::failure::kNotFound, "No channel " + f[2]);
      int64_t from = encoding::readInteger(f[3]);
      subscribers_.push_back(Subscriber{number, f[1], f[2]});
      std::vector<std::string> backlog{f[1]};
      const std::vector<std::string>& stored = channel->second.events;
      // A start below 0 means the beginning. With two events stored, a start of 1 replays only the
      // second and a start of 2 nothing.
      for (int64_t i = std::max<int64_t>(from, 0); i < static_cast<int64_t>(stored.size()); ++i) backlog.push_back(stored[i]);
      // The answer goes first, then what the channel already holds.
      if (id != "0") sendLocked(number, wire::Frame{wire::Op::Result, {id}});
      // The first element is the subscriber's id, so a size of 1 means no stored events. The lock
      // is held from registering to here, so no commit can slip between backlog and live events
      // and cause a gap or a duplicate.
      if (backlog.size() > 1) sendLocked(number, wire::Frame{wire::Op::Events, std::move(backlog)});
      return false;
    }
    case wire::Op::Unsubscribe: {
      if (f.size() != 1) return false;
      // Here field 0 is the subscriber's id. The connection is compared too, because ids of
      // different clients may coincide.
      std::erase_if(subscribers_, [&](const Subscriber& s) { return s.connection == number && s.id == f[0]; });
      return false;
    }
    default:
      return malformed();
  }
}

// Each call counts as one commit, so a mirrored commit raises the counter by two. The events
// passed on to the mirror are the unstamped ones, which get ids of the target channel's own
// sequence.
void RealmStandIn::commitLocked(Channel& channel, const std::string& name, std::vector<std::string> events,
                                bool andMirror) {
  ++commits_;
  std::vector<std::string> stamped;
  stamped.reserve(events.size());
  for (const std::string& field : events) {
    std::shared_ptr<client::sConsumeEvent> event = encoding::readEvent(field);
    // The id is the position the event is about to take: with two stored, the next two get 2 and
    // 3. It is encoded again so that the stored text carries the id.
    event->setEventID(static_cast<int64_t>(channel.events.size()));
    channel.events.push_back(encoding::event(*event));
    stamped.push_back(channel.events.back());
  }
  for (const Subscriber& s : subscribers_) {
    if (s.channel != name) continue;
    std::vector<std::string> fields{s.id};
    fields.insert(fields.end(), stamped.begin(), stamped.end());
    // One frame holds the whole commit, so a subscriber receives its events together.
    sendLocked(s.connection, wire::Frame{wire::Op::Events, std::move(fields)});
  }
  // One hop only, so that mirrors both ways cannot loop.
  auto mirrored = andMirror ? mirrors_.find(name) : mirrors_.end();
  if (mirrored == mirrors_.end()) return;
  auto target = channels_.find(mirrored->second);
  if (target != channels_.end()) commitLocked(target->second, target->first, std::move(events), false);
}

void RealmStandIn::mirror(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  mirrors_[from] = to;
}

void RealmStandIn::denyChannels(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  deniedChannels_.insert(user);
}

void RealmStandIn::setAnswerDelay(int milliseconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  answerDelay_ = milliseconds;
}

// Replaces any failures still outstanding; a count of 0 turns the switch off.
void RealmStandIn::failCommits(const std::string& kind, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  commitFailure_ = kind;
  commitFailures_ = count;
}

void RealmStandIn::hideChannelOnce(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  hidden_.insert(name);
}

int64_t RealmStandIn::addChannel(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  client::sChannelAttributes attributes;
  attributes.setName(name);
  attributes.setUniqueId(nextUniqueId_++);
  channels_[name] = Channel{attributes, {}, {}};
  return attributes.getUniqueId();
}

// The subscribers are told first and removed afterwards, since the list is what finds them.
// Returns before sending anything when there is no such channel.
bool RealmStandIn::deleteChannel(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (channels_.erase(name) == 0) return false;
  client::sConsumeEvent gone("", nullptr, 0);
  gone.setEventID(-2);
  for (const Subscriber& s : subscribers_) {
    if (s.channel == name) sendLocked(s.connection, wire::Frame{wire::Op::Events, {s.id, encoding::event(gone)}});
  }
  std::erase_if(subscribers_, [&](const Subscriber& s) { return s.channel == name; });
  return true;
}

bool RealmStandIn::hasChannel(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.count(name) != 0;
}

// An unknown name throws std::out_of_range, as it does in permissionsOf, storedEvents and publish.
client::sChannelAttributes RealmStandIn::attributesOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.at(name).attributes;
}

std::vector<client::sStorePermission> RealmStandIn::permissionsOf(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return channels_.at(name).permissions;
}

std::vector<std::shared_ptr<client::sConsumeEvent>> RealmStandIn::storedEvents(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<client::sConsumeEvent>> events;
  for (const std::string& field : channels_.at(name).events) events.push_back(encoding::readEvent(field));
  return events;
}

void RealmStandIn::publish(const std::string& name, const std::vector<std::shared_ptr<client::sConsumeEvent>>& events) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> fields;
  for (const auto& event : events) fields.push_back(encoding::event(*event));
  commitLocked(channels_.at(name), name, std::move(fields));
}

int RealmStandIn::commits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commits_;
}

int RealmStandIn::subscribers(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const Subscriber& s : subscribers_) count += s.channel == name ? 1 : 0;
  return count;
}

// Looked at only when a greeting arrives, so a session that is already connected stays until it
// has to greet again.
void RealmStandIn::refuseUser(const std::string& user) {
  std::lock_guard<std::mutex> lock(mutex_);
  refused_.insert(user);
}

void RealmStandIn::setSilent(bool silent) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_ = silent;
}

// Only shuts the sockets down: each connection's thread then sees the end and closes its own. The
// listener stays open, so clients can reconnect at once.
void RealmStandIn::dropConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : open_) ::shutdown(entry.second.fd, SHUT_RDWR);
}

void RealmStandIn::sendAsyncError(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : open_) sendLocked(entry.first, wire::Frame{wire::Op::Error, {text}});
}

// Refused and silenced greetings are not counted.
int RealmStandIn::welcomes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return welcomes_;
}

// Counts from the moment of acceptance, so connections still in the handshake or not yet greeted
// are included.
int RealmStandIn::openConnections() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(open_.size());
}

}  // namespace com::vontix::skelder::testsupport
