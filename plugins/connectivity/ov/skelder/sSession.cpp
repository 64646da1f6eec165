#include "sSession.h"

#include <pwd.h>

#include <algorithm>
#include <chrono>

#include "Encoding.h"
#include "Subscription.h"
#include "TlsLink.h"
#include "Wire.h"
#include "sChannel.h"
#include "sConsts.h"
#include "sExceptions.h"

namespace com::vontix::skelder::client {
namespace {

std::string loginName() {
  passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_name != nullptr ? entry->pw_name : "unknown";
}

}  // namespace

sSession::sSession(sSessionAttributes attributes, std::string user)
    : attributes_(std::move(attributes)), user_(std::move(user)) {}

sSession::~sSession() {
  bool open;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open = initialised_ && !closing_;
  }
  if (open) close();
}

void sSession::setThreadPoolSize(int threads) {
  std::lock_guard<std::mutex> lock(mutex_);
  threadPoolSize_ = std::max(1, threads);
}

int sSession::getThreadPoolSize() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return threadPoolSize_;
}

sSession::Connection sSession::connect(const std::string& previousId) const {
  for (const sSessionAttributes::Realm& realm : attributes_.getRealms()) {
    int fd = wire::connectTo(realm.host, realm.port);
    if (fd < 0) continue;
    std::unique_ptr<wire::Link> link =
        realm.secure ? wire::tlsClientLink(fd, realm.host,
                                           {sConsts::GetCAPath(), sConsts::GetCertificatePath(),
                                            sConsts::GetCertificatePassword()})
                     : wire::plainLink(fd);
    std::optional<wire::Frame> answer;
    try {
      wire::send(*link, wire::Frame{wire::Op::Hello, {getSubjectObject(), previousId}});
      answer = wire::receive(*link, static_cast<int>(sConsts::getRequestTimeout()));
    } catch (const sBaseClientException&) {
      answer.reset();
    }
    if (answer && answer->op == wire::Op::Refused && !answer->fields.empty()) throw sSecurityException(answer->fields[0]);
    if (!answer || answer->op != wire::Op::Welcome || answer->fields.size() != 4) continue;
    Connection made;
    made.link = std::move(link);
    made.realmName = answer->fields[0];
    made.sessionId = answer->fields[1];
    made.connectionId = std::stoull(answer->fields[2]);
    made.clustered = answer->fields[3] == "1";
    made.realmUsed = realm.name;
    return made;
  }
  throw sRealmUnreachableException("No realm of " + attributes_.getRealmNames() + " could be reached");
}

void sSession::init() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (initialised_) throw sSessionAlreadyInitialisedException("init() was already called on this session");
  }
  Connection made = connect("");
  std::lock_guard<std::mutex> lock(mutex_);
  if (initialised_) {
    throw sSessionAlreadyInitialisedException("init() was already called on this session");
  }
  initialised_ = true;
  connected_ = true;
  connection_ = std::move(made);
  thread_ = std::thread([this] { run(); });
}

bool sSession::isConnected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connected_;
}

void sSession::close() {
  std::thread ending;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!initialised_ || closing_) throw sSessionNotConnectedException("The session is not open");
    closing_ = true;
    connected_ = false;
    // Wakes the connection thread out of its read.
    if (connection_.link) connection_.link->shutdown();
    ending = std::move(thread_);
  }
  wake_.notify_all();
  answered_.notify_all();
  if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
  if (ending.joinable()) ending.detach();
  std::map<uint64_t, std::shared_ptr<Subscription>> subscriptions;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection_.link.reset();
    subscriptions.swap(subscriptions_);
  }
  for (auto& entry : subscriptions) entry.second->stop(true);
}

wire::Frame sSession::request(wire::Op op, std::vector<std::string> fields, long timeoutMs) {
  std::shared_ptr<wire::Link> link;
  uint64_t id;
  uint64_t losses;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!connected_) throw sSessionNotConnectedException("The session is not connected to a realm");
    link = connection_.link;
    id = ++nextRequest_;
    losses = losses_;
    pending_.emplace(id, std::nullopt);
  }
  fields.insert(fields.begin(), std::to_string(id));
  struct Forget {
    sSession* session;
    uint64_t id;
    ~Forget() {
      std::lock_guard<std::mutex> lock(session->mutex_);
      session->pending_.erase(id);
    }
  } forget{this, id};
  {
    std::lock_guard<std::mutex> lock(writeMutex_);
    wire::send(*link, wire::Frame{op, std::move(fields)});
  }
  std::unique_lock<std::mutex> lock(mutex_);
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : sConsts::getRequestTimeout());
  auto& answer = pending_.at(id);
  if (!answered_.wait_until(lock, deadline, [&] { return answer.has_value() || losses_ != losses || closing_; })) {
    throw sRequestTimedOutException("The realm did not answer in time");
  }
  if (!answer) throw sSessionNotConnectedException("The connection to the realm was lost");
  wire::Frame frame = std::move(*answer);
  lock.unlock();
  if (frame.op == wire::Op::Failure) {
    if (frame.fields.size() != 3) throw sUnexpectedResponseException("Failure answer of another form");
    wire::throwFailure(frame.fields[1], frame.fields[2]);
  }
  if (frame.op != wire::Op::Result) throw sUnexpectedResponseException("Answer of an unknown kind");
  return frame;
}

std::shared_ptr<sChannel> sSession::channelFrom(const wire::Frame& answer) {
  if (answer.fields.size() != 2) throw sUnexpectedResponseException("Channel answer of another form");
  auto channel = std::make_shared<sChannel>(shared_from_this(), encoding::readAttributes(answer.fields[1]));
  std::lock_guard<std::mutex> lock(mutex_);
  found_[channel->getName()] = channel;
  return channel;
}

std::shared_ptr<sChannel> sSession::findChannel(const sChannelAttributes& attributes, bool fromCache) {
  if (fromCache) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto known = found_.find(attributes.getName());
    if (known != found_.end()) {
      if (std::shared_ptr<sChannel> channel = known->second.lock()) return channel;
    }
  }
  return channelFrom(request(wire::Op::FindChannel, {attributes.getName()}));
}

std::shared_ptr<sChannel> sSession::createChannel(const sChannelAttributes& attributes, long timeoutMs,
                                                  const std::vector<sStorePermission>& permissions) {
  return channelFrom(request(wire::Op::CreateChannel,
                             {encoding::attributes(attributes), encoding::permissions(permissions)}, timeoutMs));
}

std::shared_ptr<Subscription> sSession::subscribe(const std::string& channel, sEventListener* listener,
                                                  int64_t fromEid) {
  std::shared_ptr<Subscription> made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    made = std::make_shared<Subscription>(++nextSubscription_, channel, listener, fromEid);
    subscriptions_.emplace(made->id(), made);
  }
  made->start();
  try {
    request(wire::Op::Subscribe, {std::to_string(made->id()), channel, encoding::integer(fromEid)});
  } catch (...) {
    unsubscribe(made, true);
    throw;
  }
  return made;
}

void sSession::unsubscribe(const std::shared_ptr<Subscription>& subscription, bool dropQueue) {
  std::shared_ptr<wire::Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    subscriptions_.erase(subscription->id());
    if (connected_) link = connection_.link;
  }
  if (link) post(*link, wire::Frame{wire::Op::Unsubscribe, {std::to_string(subscription->id())}});
  subscription->stop(dropQueue);
}

bool sSession::post(wire::Link& link, const wire::Frame& frame) {
  try {
    std::lock_guard<std::mutex> lock(writeMutex_);
    wire::send(link, frame);
    return true;
  } catch (const sBaseClientException&) {
    return false;
  }
}

void sSession::renewSubscriptions() {
  std::vector<std::shared_ptr<Subscription>> all;
  std::shared_ptr<wire::Link> link;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : subscriptions_) all.push_back(entry.second);
    link = connection_.link;
  }
  for (const auto& subscription : all) {
    post(*link, wire::Frame{wire::Op::Subscribe, {"0", std::to_string(subscription->id()), subscription->channel(),
                                                  encoding::integer(subscription->resumeFrom())}});
  }
}

std::string sSession::getId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_.sessionId;
}

unsigned long long sSession::getSessionConnectionId() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_.connectionId;
}

std::string sSession::getServerRealmName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_.realmName;
}

std::string sSession::getConnectionList() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string list;
  for (const sSessionAttributes::Realm& realm : attributes_.getRealms()) {
    if (!list.empty()) list += ", ";
    list += realm.name;
    if (connected_ && realm.name == connection_.realmUsed) list += " (connected)";
  }
  return list;
}

bool sSession::isMemberOfCluster() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_.clustered;
}

std::string sSession::getSubjectObject() const { return user_.empty() ? loginName() : user_; }

size_t sSession::getMaxBufferSize() { return wire::kMaxBufferSize; }

void sSession::addReconnectHandler(sReconnectHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  reconnectHandlers_.push_back(handler);
}

void sSession::removeReconnectHandler(sReconnectHandler* handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(reconnectHandlers_, handler);
}

void sSession::addAsyncExceptionListener(sAsyncExceptionListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  exceptionListeners_.push_back(listener);
}

void sSession::removeAsyncExceptionListener(sAsyncExceptionListener* listener) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(exceptionListeners_, listener);
}

template <typename Call>
void sSession::eachHandler(Call&& call) {
  std::vector<sReconnectHandler*> handlers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers = reconnectHandlers_;
  }
  for (sReconnectHandler* handler : handlers) call(handler);
}

void sSession::dispatch(wire::Frame& frame) {
  if (frame.op == wire::Op::Result || frame.op == wire::Op::Failure) {
    if (frame.fields.empty()) return;
    uint64_t id = std::strtoull(frame.fields[0].c_str(), nullptr, 10);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto waiting = pending_.find(id);
      // An answer nobody waits for any more (timed out, or a renewal's).
      if (waiting == pending_.end()) return;
      waiting->second = std::move(frame);
    }
    answered_.notify_all();
  } else if (frame.op == wire::Op::Events) {
    if (frame.fields.empty()) return;
    std::vector<std::shared_ptr<sConsumeEvent>> events;
    events.reserve(frame.fields.size() - 1);
    for (size_t i = 1; i < frame.fields.size(); ++i) events.push_back(encoding::readEvent(frame.fields[i]));
    std::shared_ptr<Subscription> subscription;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto found = subscriptions_.find(std::strtoull(frame.fields[0].c_str(), nullptr, 10));
      if (found == subscriptions_.end()) return;
      subscription = found->second;
    }
    subscription->queue(std::move(events));
  } else if (frame.op == wire::Op::Error) {
    sBaseClientException failure(frame.fields.empty() ? std::string("unknown failure") : frame.fields[0]);
    std::vector<sAsyncExceptionListener*> listeners;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listeners = exceptionListeners_;
    }
    for (sAsyncExceptionListener* listener : listeners) listener->handleException(&failure);
  }
}

void sSession::readUntilLost(wire::Link& link) {
  try {
    while (std::optional<wire::Frame> frame = wire::receive(link, -1)) dispatch(*frame);
  } catch (const sBaseClientException&) {
    // A broken frame ends the connection like a lost one.
  }
}

bool sSession::reconnect() {
  bool first = true;
  for (;;) {
    bool again = true;
    eachHandler([&](sReconnectHandler* h) { again = h->tryAgain(this) && again; });
    if (!again) return false;
    std::string previousId;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!(first && sConsts::getReconnectImmediately())) {
        wake_.wait_for(lock, std::chrono::milliseconds(sConsts::getReconnectInterval()), [this] { return closing_; });
      }
      if (closing_) return false;
      previousId = connection_.sessionId;
    }
    first = false;
    Connection made;
    try {
      made = connect(previousId);
    } catch (const sBaseClientException&) {
      continue;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_) return false;
    connection_ = std::move(made);
    connected_ = true;
    return true;
  }
}

void sSession::run() {
  for (;;) {
    // Only this thread replaces the link, so it stays while it is read.
    std::shared_ptr<wire::Link> link;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      link = connection_.link;
    }
    readUntilLost(*link);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) return;
      connected_ = false;
      ++losses_;
    }
    answered_.notify_all();
    eachHandler([this](sReconnectHandler* h) { h->disconnected(this); });
    if (!reconnect()) return;
    renewSubscriptions();
    eachHandler([this](sReconnectHandler* h) { h->reconnected(this); });
  }
}

}  // namespace com::vontix::skelder::client
