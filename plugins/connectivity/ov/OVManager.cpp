#include "OVManager.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "sChannelAttributes.h"
#include "sConsts.h"
#include "sExceptions.h"
#include "sSession.h"
#include "sSessionFactory.h"
#include "threads/Thread.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace skelder = com::vontix::skelder::client;
using chainmanagers::ChainDefinition;

// Set by the first construction in the process and never cleared.
std::atomic<bool> ovManagerAlreadyInitialized{false};

constexpr int64_t kNoticeInterval = 60000;
constexpr size_t kDestroyThreadStack = 262144;

}  // namespace

// ---- construction ---------------------------------------------------------

const map_t& OVManager::claimTheInstance(const map_t& config) {
  if (ovManagerAlreadyInitialized.exchange(true)) {
    throw std::runtime_error("Only one instance of the OV chain manager can be configured per zavuvivivu");
  }
  return config;
}

OVManager::OVManager(const chainmanagers::ChainManagerConstructorParameters& params)
    : AbstractChainManager(params),
      status_(std::make_unique<StatusReporter::StatusItem>(params.connectivity, managerName + ".status", "STARTING", 0)),
      towardsTransport_(statusReporter->createStatusItem(managerName + ".messagesTowardsTransport", 0)),
      towardsHost_(statusReporter->createStatusItem(managerName + ".messagesTowardsHost", 0)),
      kpis_(std::make_unique<StatusReporter::StatusItem>(
          params.connectivity, managerName + ".KPIs", towardsHost_->getKey() + "," + towardsTransport_->getKey(), 0)),
      settings_(claimTheInstance(config), chainDefinitions, logger) {}

OVManager::~OVManager() = default;

// ---- start ----------------------------------------------------------------

void OVManager::configureClient() {
  try {
    skelder::sConsts::setClientLogLevel(static_cast<long>(settings_.clientLogLevel));
    logger.log<TRW_LOG_DEBUG>("OV interface: Log level set to %ld", static_cast<long>(settings_.clientLogLevel));
    skelder::sConsts::setReconnectImmediately(true);
    skelder::sConsts::setReconnectInterval(static_cast<long>(settings_.reconnectInterval));
    logger.log<TRW_LOG_DEBUG>("OV interface: Reconnection interval set to %ld ms",
                              static_cast<long>(settings_.reconnectInterval));
    if (!settings_.certificate.empty()) {
      skelder::sConsts::SetCertificatePath(settings_.certificate);
      logger.log<TRW_LOG_INFO>("OV interface: Certificate path set to %s",
                               skelder::sConsts::GetCertificatePath().c_str());
    }
    if (!settings_.certificatePassword.empty()) {
      skelder::sConsts::SetCertificatePassword(settings_.certificatePassword);
      logger.log<TRW_LOG_INFO>("OV interface: Certificate password has been set");
    }
    if (!settings_.certificateAuthority.empty()) {
      skelder::sConsts::SetCAPath(settings_.certificateAuthority);
      logger.log<TRW_LOG_INFO>("OV interface: Truststore path set to %s", skelder::sConsts::GetCAPath().c_str());
    }
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: Failed to configure client: %s", e.what());
    throw std::runtime_error("Failed to initialise OV session");
  } catch (...) {
    logger.log<TRW_LOG_FATAL>("OV interface: Failed to configure client");
    throw std::runtime_error("Failed to initialise OV session");
  }
}

void OVManager::openSessions() {
  const unsigned long poolSize = static_cast<unsigned long>(settings_.poolSize);
  const std::string build = skelder::sConsts::getClientBuildNumber();
  if (!settings_.userName.empty()) {
    logger.log<TRW_LOG_INFO>(
        "OV interface: Creating %lu sessions using RNAME(s) \"%s\" for user=%s, using build %s of the OV client library",
        poolSize, settings_.realmNames.c_str(), settings_.userName.c_str(), build.c_str());
  } else {
    logger.log<TRW_LOG_INFO>("OV interface: Creating %lu sessions using RNAME(s) \"%s\", using build %s of the OV client library",
                             poolSize, settings_.realmNames.c_str(), build.c_str());
  }
  for (unsigned long n = 1; n <= poolSize; ++n) {
    auto reconnectHandler = std::make_unique<ReconnectHandler>(logger, *this);
    auto exceptionListener = std::make_unique<AsyncExceptionListener>(logger);
    skelder::sSessionAttributes attributes(settings_.realmNames, 2);
    std::shared_ptr<skelder::sSession> session;
    if (!settings_.userName.empty()) {
      session = skelder::sSessionFactory::create(attributes, settings_.userName);
      logger.log<TRW_LOG_DEBUG>("OV interface: Session %lu created for user \"%s\"", n, settings_.userName.c_str());
    } else {
      session = skelder::sSessionFactory::create(attributes);
      logger.log<TRW_LOG_DEBUG>("OV interface: Session %lu created", n);
    }
    if (!session) throw std::runtime_error("OV session connection failed");
    logger.log<TRW_LOG_DEBUG>("OV interface: Initialising session %lu", n);
    session->setThreadPoolSize(static_cast<int>(std::max<int64_t>(16, settings_.poolSize)));
    session->init();
    session->addReconnectHandler(reconnectHandler.get());
    session->addAsyncExceptionListener(exceptionListener.get());
    // Until the holder owns the listeners, a failure below must detach them
    // before they go.
    struct Detach {
      skelder::sSession* session;
      skelder::sReconnectHandler* handler;
      skelder::sAsyncExceptionListener* listener;
      ~Detach() {
        if (session == nullptr) return;
        session->removeReconnectHandler(handler);
        session->removeAsyncExceptionListener(listener);
      }
    } detach{session.get(), reconnectHandler.get(), exceptionListener.get()};
    std::string realm = session->getServerRealmName();
    std::string sessionId = session->getId();
    unsigned long long connectionId = session->getSessionConnectionId();
    logger.log<TRW_LOG_DEBUG>(
        "OV interface: Session %lu initialised on realm \"%s\", with session Id / connection Id = \"%s / %llu\"", n,
        realm.c_str(), sessionId.c_str(), connectionId);
    logger.log<TRW_LOG_DEBUG>("OV interface: Checking connection for session %lu", n);
    if (!session->isConnected()) throw std::runtime_error("OV session connection failed");
    logger.log<TRW_LOG_DEBUG>("OV interface: Session %lu successfully connected", n);
    if (n == poolSize) {
      logger.log<TRW_LOG_INFO>("OV interface: Connected to realm server \"%s [RNAME(s) = %s]\"",
                               realm.c_str(), session->getConnectionList().c_str());
      if (session->isMemberOfCluster()) logger.log<TRW_LOG_INFO>("OV interface: Realm server detected as being clustered");
    }
    reconnectHandler->setConnectionDetails(realm, sessionId, connectionId);
    auto holder = std::make_shared<SessionHolder>(session, sessionId, std::move(reconnectHandler),
                                                  std::move(exceptionListener));
    detach.session = nullptr;
    std::lock_guard<std::mutex> lock(mutex_);
    pool_.push_back(std::move(holder));
  }
  std::string ids;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& holder : pool_) ids += (ids.empty() ? "\"" : ", \"") + holder->getSessionId() + "\"";
  }
  if (poolSize == 1) {
    logger.log<TRW_LOG_INFO>("OV interface: Successfully created session with Id: %s", ids.c_str());
  } else {
    logger.log<TRW_LOG_INFO>("OV interface: Successfully created all %lu sessions with Ids: %s", poolSize, ids.c_str());
  }
}

void OVManager::start() {
  logger.log<TRW_LOG_DEBUG>("OV interface: Initialising interface");
  configureClient();
  const char* rnames = settings_.realmNames.c_str();
  const char* checkRnames = "OV interface: Please check that the Realm Server has started and the RNAME value(s) specified";
  try {
    openSessions();
  } catch (const skelder::sIllegalArgumentException& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: Illegal arguments passed to sSessionAttributes - RNAME = %s : %s", rnames,
                              e.message().c_str());
    logger.log<TRW_LOG_FATAL>("OV interface: Please check the RNAME value(s) specified");
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const skelder::sSecurityException& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: User is not authorised to connect to the specified Realm Server: %s",
                              e.message().c_str());
    logger.log<TRW_LOG_FATAL>("OV interface: Please check the realm acls or contact support");
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const skelder::sRealmUnreachableException& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: Realm is currently unavailable: %s", e.message().c_str());
    logger.log<TRW_LOG_FATAL>("%s", checkRnames);
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const skelder::sSessionNotConnectedException& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: The session object created could not connect to Realm Server: %s",
                              e.message().c_str());
    logger.log<TRW_LOG_FATAL>("%s", checkRnames);
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const skelder::sSessionAlreadyInitialisedException& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: Session has already been initialised: %s", e.message().c_str());
    logger.log<TRW_LOG_FATAL>("OV interface: Please make only one OV::init() call");
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const Poco::Exception& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: Failed to create session - %s %s", e.name(), e.message().c_str());
    throw std::runtime_error("Failed to initialise OV session");
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_FATAL>("OV interface: %s", e.what());
    throw std::runtime_error("Failed to initialise OV session");
  } catch (...) {
    throw std::runtime_error("Failed to initialise OV session");
  }
  channelListener_ = std::make_unique<OVChannelListener>(this);
  host.addChannelLifecycleListener(channelListener_.get(), settings_.channelPrefix);
  destroyThread_ = com::veloq::Thread::createThread(new com::veloq::ThreadHelper(&OVManager::runDestroyThread, this),
                                                    false, com::veloq::ThreadAttr(kDestroyThreadStack));
  logger.log<TRW_LOG_INFO>("OV interface: Interface initialisation successfully completed");
  status_->setStatus("ONLINE");
}

// ---- sessions and chains --------------------------------------------------

std::shared_ptr<OVManager::SessionHolder> OVManager::getNextSession() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pool_.empty()) throw std::runtime_error("No OV session is available");
  int64_t next = roundRobin_ + 1;
  if (next >= static_cast<int64_t>(pool_.size())) next = 0;
  roundRobin_ = next;
  return pool_[static_cast<size_t>(next)];
}

const ChainDefinition& OVManager::findChain(const std::string& channelName) const {
  return settings_.findChain(channelName);
}

bool OVManager::addChain(const std::string& channel, Direction direction, ChainPtr chain) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return false;
  return chains_.emplace(std::make_pair(channel, direction), std::move(chain)).second;
}

size_t OVManager::chainCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chains_.size();
}

bool OVManager::isStopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

OVManager::ChainPtr OVManager::findChainEntry(const std::string& channel, Direction direction) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return nullptr;
  auto found = chains_.find(std::make_pair(channel, direction));
  return found == chains_.end() ? nullptr : found->second;
}

OVManager::ChainPtr OVManager::takeChainEntry(const std::string& channel, Direction direction, const ChainPtr& chain) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return nullptr;
  auto found = chains_.find(std::make_pair(channel, direction));
  if (found == chains_.end() || (chain && found->second != chain)) return nullptr;
  ChainPtr taken = std::move(found->second);
  chains_.erase(found);
  return taken;
}

OVManager::LookupScope::LookupScope(OVManager& manager) : manager_(manager) {
  std::lock_guard<std::mutex> lock(manager_.mutex_);
  entered_ = !manager_.stopping_;
  if (entered_) ++manager_.activeLookups_;
}

OVManager::LookupScope::~LookupScope() {
  if (!entered_) return;
  {
    std::lock_guard<std::mutex> lock(manager_.mutex_);
    --manager_.activeLookups_;
  }
  manager_.wake_.notify_all();
}

size_t OVManager::sessionCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return pool_.size();
}

void OVManager::destroyChain(const std::string& chainId) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    for (auto entry = chains_.begin(); entry != chains_.end(); ++entry) {
      if (entry->second->getChainId() != chainId) continue;
      destroyQueue_.push_back(std::move(entry->second));
      chains_.erase(entry);
      break;
    }
  }
  wake_.notify_all();
}

void OVManager::destroyed(const std::string& chainId) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  for (auto entry = chains_.begin(); entry != chains_.end(); ++entry) {
    if (entry->second->getChainId() == chainId) {
      chains_.erase(entry);
      return;
    }
  }
}

void* OVManager::runDestroyThread(void* manager) {
  static_cast<OVManager*>(manager)->destroyQueuedChains();
  return nullptr;
}

void OVManager::destroyQueuedChains() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (stopping_) return;
    if (destroyQueue_.empty()) {
      wake_.wait(lock);
      continue;
    }
    while (!destroyQueue_.empty()) {
      ChainPtr chain = std::move(destroyQueue_.back());
      destroyQueue_.pop_back();
      lock.unlock();
      try {
        chain->destroy();
      } catch (const std::exception& e) {
        logger.log<TRW_LOG_WARN>("OV interface: Exception while shutting down chain: %s", e.what());
      }
      chain.reset();
      lock.lock();
    }
  }
}

void OVManager::channelAttributesToString(skelder::sChannelAttributes* attributes, std::ostringstream& out) {
  out << "channel name=" << attributes->getName() << "; channel mode=";
  switch (attributes->getChannelMode()) {
    case skelder::sChannelAttributes::CHANNEL_MODE: out << "Channel"; break;
    case skelder::sChannelAttributes::QUEUE_MODE: out << "Queue"; break;
    default: out << "unknown mode " << attributes->getChannelMode();
  }
  out << "; channel type=";
  switch (attributes->getType()) {
    case skelder::sChannelAttributes::RELIABLE_TYPE: out << "RELIABLE"; break;
    case skelder::sChannelAttributes::PERSISTENT_TYPE: out << "PERSISTENT"; break;
    case skelder::sChannelAttributes::MIXED_TYPE: out << "MIXED"; break;
    default: out << "Unknown type " << attributes->getType();
  }
  out << "; max events=" << attributes->getMaxEvents() << "; TTL=" << attributes->getTTL() << "; engine=";
  out << (attributes->getUseJMSEngine() ? "JMS" : "normal");
  if (attributes->getUseMergeEngine()) out << " (merge engine enabled)";
  out << "; honour capacity when full=" << (attributes->getProperties().getHonorCapacityWhenFull() ? "true" : "false");
}

// ---- shutdown -------------------------------------------------------------

void OVManager::shutdown() {
  logger.log<TRW_LOG_INFO>("OV interface: Disconnecting interface");
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (destroyThread_ != 0) {
    com::veloq::Thread::joinThread(destroyThread_);
    destroyThread_ = 0;
  }
  std::vector<ChainPtr> taken;
  std::vector<std::shared_ptr<SessionHolder>> holders;
  {
    // A lookup still running uses the pool and the manager: it gives up at
    // its next attempt, and the sessions are closed only once it has left.
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return activeLookups_ == 0; });
    for (auto& entry : chains_) taken.push_back(std::move(entry.second));
    chains_.clear();
    holders = pool_;
  }
  for (const ChainPtr& chain : taken) {
    try {
      chain->destroy();
    } catch (const Poco::Exception& e) {
      logger.log<TRW_LOG_ERROR>(
          "OV interface: Failed to disconnect all publishers/subscribers from channels in session - %s %s", e.name(),
          e.message().c_str());
    } catch (const std::exception& e) {
      logger.log<TRW_LOG_ERROR>(
          "OV interface: Failed to disconnect all publishers/subscribers from channels in session - %s", e.what());
    } catch (...) {
      logger.log<TRW_LOG_ERROR>("OV interface: Failed to disconnect all publishers/subscribers from channels in session");
    }
  }
  if (!holders.empty()) {
    for (const auto& holder : holders) {
      const std::string& id = holder->getSessionId();
      try {
        skelder::sSession& session = holder->getSession();
        session.removeAsyncExceptionListener(holder->getExceptionListener());
        session.removeReconnectHandler(holder->getReconnectHandler());
        if (id.empty()) {
          logger.log<TRW_LOG_DEBUG>("OV interface: Closing session");
        } else {
          logger.log<TRW_LOG_DEBUG>("OV interface: Closing session \"%s\"", id.c_str());
        }
        bool wasConnected = session.isConnected();
        session.close();
        if (wasConnected && session.isConnected()) {
          logger.log<TRW_LOG_ERROR>("OV interface: Failed to close session \"%s\"", id.c_str());
        }
        if (id.empty()) {
          logger.log<TRW_LOG_DEBUG>("OV interface: Session closed");
        } else {
          logger.log<TRW_LOG_DEBUG>("OV interface: Session \"%s\" closed", id.c_str());
        }
      } catch (const skelder::sSessionNotConnectedException&) {
        // Already closed: nothing to report.
      } catch (const Poco::Exception& e) {
        logger.log<TRW_LOG_ERROR>("OV interface: Failed to close session - %s %s", e.name(), e.message().c_str());
      } catch (const std::exception& e) {
        logger.log<TRW_LOG_ERROR>("OV interface: Failed to close session - %s", e.what());
      } catch (...) {
        logger.log<TRW_LOG_ERROR>("OV interface: Failed to close session");
      }
    }
    if (holders.size() > 1) {
      logger.log<TRW_LOG_INFO>("OV interface: All %lu sessions successfully closed",
                               static_cast<unsigned long>(holders.size()));
    } else {
      logger.log<TRW_LOG_INFO>("OV interface: Session successfully closed");
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pool_.clear();
    }
    logger.log<TRW_LOG_INFO>("OV interface: Interface successfully disconnected");
  }
}

// ---- listeners and holder -------------------------------------------------

void OVManager::ReconnectHandler::setConnectionDetails(std::string realmName, std::string sessionId,
                                                       unsigned long long connectionId) {
  std::lock_guard<std::mutex> lock(mutex_);
  realmName_ = std::move(realmName);
  sessionId_ = std::move(sessionId);
  connectionId_ = connectionId;
}

int64_t OVManager::ReconnectHandler::getTime() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void OVManager::ReconnectHandler::disconnected(skelder::sSession*) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessionId_.empty()) return;
  logger_.log<TRW_LOG_WARN>("OV interface: Session \"%s\" disconnected from realm \"%s\"", sessionId_.c_str(),
                            realmName_.c_str());
  manager_.status_->setStatus("FAILED");
}

bool OVManager::ReconnectHandler::tryAgain(skelder::sSession*) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (sessionId_.empty()) {
    logger_.log<TRW_LOG_DEBUG>("OV interface: Initialisation failed, now retrying");
    return true;
  }
  int64_t now = getTime();
  trw_log_level_t level = TRW_LOG_DEBUG;
  if (now >= lastNotice_ + kNoticeInterval) {
    level = TRW_LOG_INFO;
    lastNotice_ = now;
  }
  logger_.log(level, "OV interface: Attempting to reconnect session \"%s\" to realm \"%s\"", sessionId_.c_str(),
              realmName_.c_str());
  return true;
}

void OVManager::ReconnectHandler::reconnected(skelder::sSession* session) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    lastNotice_ = 0;
    previousRealmName_ = realmName_;
    previousSessionId_ = sessionId_;
    previousConnectionId_ = connectionId_;
    sessionId_ = session->getId();
    connectionId_ = session->getSessionConnectionId();
    realmName_ = session->getServerRealmName();
    if (realmName_ == previousRealmName_) {
      logger_.log<TRW_LOG_INFO>("OV interface: Session \"%s\" (was \"%s\") reconnected to realm \"%s\"",
                                sessionId_.c_str(), previousSessionId_.c_str(), realmName_.c_str());
    } else if (sessionId_ == previousSessionId_ && connectionId_ == previousConnectionId_) {
      logger_.log<TRW_LOG_INFO>("OV interface: Session \"%s\" reconnected to realm \"%s\"", sessionId_.c_str(),
                                realmName_.c_str());
    } else {
      logger_.log<TRW_LOG_INFO>("OV interface: Session \"%s\" (was \"%s\") now connected to realm \"%s\"",
                                sessionId_.c_str(), previousSessionId_.c_str(), realmName_.c_str());
    }
    manager_.status_->setStatus("ONLINE");
  } catch (const std::exception& e) {
    logger_.log<TRW_LOG_ERROR>("OV interface: Session \"%s\" failed to reconnect - %s", sessionId_.c_str(), e.what());
  } catch (...) {
    logger_.log<TRW_LOG_ERROR>("OV interface: Session \"%s\" failed to reconnect", sessionId_.c_str());
  }
}

void OVManager::AsyncExceptionListener::handleException(skelder::sBaseClientException* exception) {
  logger_.log<TRW_LOG_WARN>("OV interface: An asynchronous exception was received from Realm Server: %s",
                            exception->message().c_str());
}

OVManager::SessionHolder::SessionHolder(std::shared_ptr<skelder::sSession> session, std::string sessionId,
                                        std::unique_ptr<ReconnectHandler> reconnectHandler,
                                        std::unique_ptr<AsyncExceptionListener> exceptionListener)
    : session_(std::move(session)),
      sessionId_(std::move(sessionId)),
      reconnectHandler_(std::move(reconnectHandler)),
      exceptionListener_(std::move(exceptionListener)),
      mutex_("SessionHandler") {}

// The mutex goes first, then the exception listener, the reconnection
// listener and the session reference (members are destroyed in reverse).
OVManager::SessionHolder::~SessionHolder() = default;

}  // namespace com::tarnwell::connectivity10_11_1::plugins
