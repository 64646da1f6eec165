#include "sSession.h"

#include <pwd.h>

#include <algorithm>
#include <chrono>

#include "TlsLink.h"
#include "Wire.h"
#include "sConsts.h"
#include "sExceptions.h"

namespace com::vontix::skelder::client {
namespace {

// How long a realm may take to answer the greeting.
constexpr int kRequestTimeoutMs = 10000;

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
      answer = wire::receive(*link, kRequestTimeoutMs);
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
  if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
  if (ending.joinable()) ending.detach();
  std::lock_guard<std::mutex> lock(mutex_);
  connection_.link.reset();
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

void sSession::readUntilLost(wire::Link& link) {
  try {
    while (std::optional<wire::Frame> frame = wire::receive(link, -1)) {
      if (frame->op != wire::Op::Error) continue;
      sBaseClientException failure(frame->fields.empty() ? std::string("unknown failure") : frame->fields[0]);
      std::vector<sAsyncExceptionListener*> listeners;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners = exceptionListeners_;
      }
      for (sAsyncExceptionListener* listener : listeners) listener->handleException(&failure);
    }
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
    wire::Link* link;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      link = connection_.link.get();
    }
    readUntilLost(*link);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closing_) return;
      connected_ = false;
    }
    eachHandler([this](sReconnectHandler* h) { h->disconnected(this); });
    if (!reconnect()) return;
    eachHandler([this](sReconnectHandler* h) { h->reconnected(this); });
  }
}

}  // namespace com::vontix::skelder::client
