// OVManager: the chain manager of ov-transport, binding engine channels
// under its prefix to channels of the messaging product's realm servers.
// Its constructor reads the configuration (OVManagerConfig) and publishes
// four status items; start() configures the client library, opens the
// pool of sessions (each with a reconnection and an exception listener)
// and starts the chain-destroy thread; shutdown() stops that thread,
// destroys every chain and closes every session. In between it hands out
// sessions round robin, finds the chain definition for a channel name, and
// destroys chains on its own thread when their transports ask.
//
// Channel lookups (OVChannelListener) run on the host's threads outside
// the manager mutex; each registers itself (LookupScope), gives up once the
// manager is stopping, and shutdown waits for the running ones to leave
// before it closes the sessions they use.
//
// Only one OVManager can be made in a process: the second construction,
// even after the first failed or was destroyed, throws.
//
// Errors: configuration faults are std::runtime_error from the
// constructor; start throws "Failed to initialise OV session" after logging
// why at FATAL; findChain throws std::runtime_error.
//
// Thread safety: the manager mutex guards the stopping flag, the
// round-robin index, the session pool, the chain table and the destroy
// queue, and is never held while the client library is called or a chain
// is destroyed. getNextSession, findChain, destroyChain and destroyed may
// be called from any thread; start, shutdown and the destructor by the
// host, one at a time, shutdown before the destructor.
#ifndef VQ_OV_OVMANAGER_H
#define VQ_OV_OVMANAGER_H

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OVManagerConfig.h"
#include "connectivity/Direction.h"
#include "connectivity/sdk/AbstractChainManager.h"
#include "sListeners.h"
#include "threads/Mutex.h"

namespace com::vontix::skelder::client {
class sChannel;
class sChannelAttributes;
class sSession;
}

namespace com::tarnwell::connectivity10_11_1::plugins {

class OVTransport;

class OVManager : public chainmanagers::AbstractChainManager<OVTransport> {
 public:
  class ReconnectHandler;
  class AsyncExceptionListener;
  class SessionHolder;
  class OVChannelListener;
  class NoResponseException;
  class LookupScope;
  using ChainPtr = std::shared_ptr<chainmanagers::Chain<OVTransport>>;

  explicit OVManager(const chainmanagers::ChainManagerConstructorParameters& params);
  ~OVManager() override;

  void start() override;
  void shutdown() override;

  // The next pooled session, round robin from the second one; throws
  // std::runtime_error "No OV session is available" while the pool is
  // empty (before start, after shutdown).
  std::shared_ptr<SessionHolder> getNextSession();
  // The definition whose pattern matches the whole channel name, else the
  // ".*" one.
  const chainmanagers::ChainDefinition& findChain(const std::string& channelName) const;
  // Queues the chain with this id for the destroy thread; nothing once
  // stopping.
  void destroyChain(const std::string& chainId);
  // Forgets the chain with this id without destroying it; nothing once
  // stopping.
  void destroyed(const std::string& chainId);
  static void* runDestroyThread(void* manager);
  // Appends the one-line text of a channel's attributes, for log lines.
  static void channelAttributesToString(com::vontix::skelder::client::sChannelAttributes* attributes,
                                        std::ostringstream& out);

  const OVManagerConfig& getSettings() const noexcept { return settings_; }
  StatusReporter::StatusItem& getStatusItem() noexcept { return *status_; }
  StatusReporter::StatusItem& getTowardsTransportCounter() noexcept { return *towardsTransport_; }
  StatusReporter::StatusItem& getTowardsHostCounter() noexcept { return *towardsHost_; }

  // The chain table: the channel listener adds its chains here.
  // False, and nothing kept, once stopping or when the channel and
  // direction already have a chain.
  bool addChain(const std::string& channel, Direction direction, ChainPtr chain);
  size_t chainCount() const;
  size_t sessionCount() const;
  bool isStopping() const;
  // The chain recorded for the pair; null when there is none.
  ChainPtr findChainEntry(const std::string& channel, Direction direction) const;
  // Takes the pair's chain out of the table; null once stopping or when
  // there is none (or it is no longer chain, when given).
  ChainPtr takeChainEntry(const std::string& channel, Direction direction, const ChainPtr& chain = nullptr);
  const chainmanagers::ChainManagerHost<OVTransport>& getHost() const noexcept { return host; }

 private:
  // Claims the process's one manager; config passes through.
  static const map_t& claimTheInstance(const map_t& config);
  void configureClient();
  void openSessions();
  void destroyQueuedChains();

  std::unique_ptr<StatusReporter::StatusItem> status_;
  std::unique_ptr<StatusReporter::StatusItem> towardsTransport_;
  std::unique_ptr<StatusReporter::StatusItem> towardsHost_;
  std::unique_ptr<StatusReporter::StatusItem> kpis_;
  const OVManagerConfig settings_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int64_t roundRobin_ = 0;
  std::vector<std::shared_ptr<SessionHolder>> pool_;
  std::map<std::pair<std::string, Direction>, ChainPtr> chains_;
  std::vector<ChainPtr> destroyQueue_;
  unsigned long destroyThread_ = 0;
  // Channel lookups running now (LookupScope).
  int activeLookups_ = 0;
  // Registered with the host at start; the host calls it, the manager owns
  // it (the SDK's host side never deletes a listener).
  std::unique_ptr<OVChannelListener> channelListener_;
};

// Registers a running channel lookup with its manager for its lifetime;
// entered() is false, and nothing registered, once the manager is stopping.
class OVManager::LookupScope {
 public:
  explicit LookupScope(OVManager& manager);
  ~LookupScope();
  LookupScope(const LookupScope&) = delete;
  LookupScope& operator=(const LookupScope&) = delete;
  bool entered() const noexcept { return entered_; }

 private:
  OVManager& manager_;
  bool entered_;
};

// The realm could not be reached for an operation T ("lookup channel
// \"<name>\"" or "create channel \"<name>\""): the lookup is to be repeated.
class OVManager::NoResponseException : public std::exception {
 public:
  enum Type { SESSION_NOT_CONNECTED = 0, REQUEST_TIMED_OUT = 1 };
  NoResponseException(int type, const std::string& operation);
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// Hears from the host when an engine channel under the manager's prefix
// comes into use in a direction or goes out of use; finds (or creates) the
// realm channel and makes, starts and records the pair's chain, or
// destroys it.
class OVManager::OVChannelListener : public chainmanagers::ChannelLifecycleListener {
 public:
  explicit OVChannelListener(OVManager* manager) : manager_(manager) {}
  void onChannelCreated(const std::string& channel, Direction dir) override;
  void onChannelDestroyed(const std::string& channel, Direction dir) override;

  // The realm channel for the engine channel; empty when none is to be used
  // or the manager is stopping. Throws NoResponseException when the realm
  // cannot be reached.
  std::shared_ptr<com::vontix::skelder::client::sChannel> lookupChannel(std::string channel, Direction dir);
  void createOVTransport(const std::string& channel, Direction dir,
                         std::shared_ptr<com::vontix::skelder::client::sChannel> ch);
  // ASCII letters, digits, "_" and "-" as they are; every other character
  // of the UTF-8 text as "#" + its code point in lower-case hex + "#". A
  // byte that starts no sequence, or one cut short by the end of the name,
  // is written as "#" + the byte's hex + "#" on its own.
  static std::string escapeChannelName(const std::string& name);

 private:
  std::shared_ptr<com::vontix::skelder::client::sChannel> createChannel(com::vontix::skelder::client::sSession& session,
                                                                        const std::string& name,
                                                                        const std::string& shown);
  OVManager* const manager_;
};

// Hears of its own session's losses and reconnections, logs them and sets
// the manager's ".status". The client thread calls it, and start stores the
// connection details after it was attached, so its fields have a lock of
// their own.
class OVManager::ReconnectHandler : public com::vontix::skelder::client::sReconnectHandler {
 public:
  ReconnectHandler(const Logger& logger, OVManager& manager) : logger_(logger), manager_(manager) {}
  void setConnectionDetails(std::string realmName, std::string sessionId, unsigned long long connectionId);
  static int64_t getTime();

  void disconnected(com::vontix::skelder::client::sSession* session) override;
  bool tryAgain(com::vontix::skelder::client::sSession* session) override;
  void reconnected(com::vontix::skelder::client::sSession* session) override;

 private:
  std::string realmName_;
  std::string sessionId_;
  unsigned long long connectionId_ = ~0ULL;
  std::string previousRealmName_;
  std::string previousSessionId_;
  unsigned long long previousConnectionId_ = ~0ULL;
  const Logger logger_;
  int64_t lastNotice_ = 0;
  OVManager& manager_;
  std::mutex mutex_;
};

class OVManager::AsyncExceptionListener : public com::vontix::skelder::client::sAsyncExceptionListener {
 public:
  explicit AsyncExceptionListener(const Logger& logger) : logger_(logger) {}
  void handleException(com::vontix::skelder::client::sBaseClientException* exception) override;

 private:
  const Logger logger_;
};

// One pooled session with its listeners; users hold mutex while they use
// the session.
class OVManager::SessionHolder {
 public:
  SessionHolder(std::shared_ptr<com::vontix::skelder::client::sSession> session, std::string sessionId,
                std::unique_ptr<ReconnectHandler> reconnectHandler,
                std::unique_ptr<AsyncExceptionListener> exceptionListener);
  ~SessionHolder();

  com::vontix::skelder::client::sSession& getSession() const noexcept { return *session_; }
  const std::string& getSessionId() const noexcept { return sessionId_; }
  ReconnectHandler* getReconnectHandler() const noexcept { return reconnectHandler_.get(); }
  AsyncExceptionListener* getExceptionListener() const noexcept { return exceptionListener_.get(); }
  com::veloq::Mutex& getMutex() noexcept { return mutex_; }

 private:
  std::shared_ptr<com::vontix::skelder::client::sSession> session_;
  const std::string sessionId_;
  std::unique_ptr<ReconnectHandler> reconnectHandler_;
  std::unique_ptr<AsyncExceptionListener> exceptionListener_;
  com::veloq::Mutex mutex_;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
