#include "StandInConnectivityHost.h"

#include <stdexcept>

#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The announcer is a plain function without an object to write to, so the changes go to a list
// shared by the whole process, under its own lock.
std::mutex announcedMutex;
std::vector<std::string> announcedChanges;

void recordChange(const UserStatusChange& change) {
  std::lock_guard<std::mutex> lock(announcedMutex);
  announcedChanges.push_back(change.name + ":" + change.oldValue + "->" + change.newValue);
}

std::string text(const cx::list_t& list) { return cx::Data_tToString()(list); }
std::string text(const cx::map_t& map) { return cx::Data_tToString()(map); }

}  // namespace

bool StandInChain::isHostShuttingDown() {
  // The failure text wins over the flag: with both set the call throws and hostShuttingDown is not
  // read.
  if (!failure.empty()) throw std::runtime_error(failure);
  return hostShuttingDown;
}

// The earlier announcer is kept for the destructor to put back. The shared list is then emptied,
// so a test does not see changes from an environment before it; two environments alive at once
// would share one list.
StandInEnvironment::StandInEnvironment() : store_(disabled_), previous_(UserStatusHandler::setAnnouncer(&recordChange)) {
  std::lock_guard<std::mutex> lock(announcedMutex);
  announcedChanges.clear();
}

StandInEnvironment::~StandInEnvironment() { UserStatusHandler::setAnnouncer(previous_); }

UserStatusItem* StandInEnvironment::createUserStatusItem(const char* name, const char* value) {
  return store_.createUserStatusItem(name, value);
}

void StandInEnvironment::deleteUserStatusItem(UserStatusItem* item) { store_.deleteUserStatusItem(item); }

void StandInEnvironment::setUserStatus(const map_t& values) {
  std::map<std::string, std::string> converted;
  for (const auto& entry : values) {
    // The key goes in with an empty string first, and the value replaces it only if there is one.
    // An entry without a value thus reaches the store as "", which asks for removal. The whole map
    // is converted before the store is touched.
    const std::string& key = converted.emplace(cx::get<std::string>(entry.first), std::string()).first->first;
    if (!entry.second.empty()) converted[key] = cx::get<std::string>(entry.second);
  }
  store_.setUserStatus(converted);
}

std::map<std::string, std::string> StandInEnvironment::statuses() {
  std::map<std::string, std::string> values;
  store_.getStatus(values);
  return values;
}

std::vector<std::string> StandInEnvironment::announced() {
  std::lock_guard<std::mutex> lock(announcedMutex);
  return announcedChanges;
}

namespace {
// The stand-in has no connectivity configuration of its own.
cx::map_t& noConfiguration() {
  // Static, because the base class is handed a reference to this map and it has to outlive each
  // manager.
  static cx::map_t none;
  return none;
}
}  // namespace

StandInConnectivityManager::StandInConnectivityManager(ZavuvivivuEnvironment* environment)
    : ConnectivityManager(environment, noConfiguration()) {}

void StandInConnectivityManager::record(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(line));
}

void StandInConnectivityManager::fail(const std::string& text) {
  // An int is no std::exception, so this drives a caller into its catch-all branch.
  if (throwNonStandard) throw 42;
  throw std::runtime_error(text);
}

std::vector<std::string> StandInConnectivityManager::calls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void StandInConnectivityManager::clearCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::shared_ptr<cx::Chain> StandInConnectivityManager::createChain(const std::string& chainId, std::string managerName,
                                                                   std::string defaultChannel,
                                                                   const cx::list_t& subscribeChannels,
                                                                   const cx::list_t& definition,
                                                                   const cx::map_t& substitutions, bool isStatic,
                                                                   void* transportFactory) {
  record("createChain " + chainId + " manager=" + managerName + " channel=" + defaultChannel +
         " subscribe=" + text(subscribeChannels) + " definition=" + text(definition) +
         " substitutions=" + text(substitutions) + " static=" + (isStatic ? "true" : "false"));
  if (!failCreate.empty()) fail(failCreate);
  auto chain = std::make_shared<StandInChain>(chainId);
  // The setting is not used up: it holds for later chains until the test changes it. With None the
  // chain is left without a transport.
  switch (nextTransport) {
    case NextTransport::PluginLibrary:
      chain->transport = std::make_shared<StandInTransportC>(transportFactory);
      break;
    case NextTransport::Engine:
      chain->transport = std::make_shared<StandInEngineTransport>();
      break;
    case NextTransport::None:
      break;
  }
  chain->hostPlugin = std::make_shared<StandInHostPlugin>();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chains_.push_back(chain);
  }
  // Runs after the chain is listed and with mutex_ free, so the hook can find the new chain with
  // getChainById or even destroy it.
  if (duringCreate) duringCreate();
  return chain;
}

std::shared_ptr<cx::Chain> StandInConnectivityManager::createChainWithDefinitionName(const std::string& chainId,
                                                                                     const cx::list_t&,
                                                                                     const std::string& definitionName,
                                                                                     const cx::map_t&,
                                                                                     const std::string&) {
  // Definitions by name are not supported here: the call is recorded and the caller gets a null
  // chain.
  record("createChainWithDefinitionName " + chainId + " " + definitionName);
  return nullptr;
}

void StandInConnectivityManager::destroyChainImpl(const std::shared_ptr<cx::Chain>& chain, bool clean,
                                                  const char* reason, bool checkManaged) {
  // The cast relies on the chain being a StandInChain, the one kind createChain makes.
  auto* standIn = static_cast<StandInChain*>(chain.get());
  // The owner count is taken before the list lets go of the chain: one held by the caller's
  // pointer and by chains_ alone shows owners=2.
  record("destroyChain " + standIn->id + " clean=" + (clean ? "true" : "false") + " reason=" + reason +
         " checkManaged=" + (checkManaged ? "true" : "false") + " owners=" + std::to_string(chain.use_count()));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::erase(chains_, chain);
  }
  // The chain has left the list by now, so getChainById no longer finds it after a failure, but
  // its transport and host plug-in are still in place and remove_chain_ref has not been called.
  if (!failDestroy.empty()) fail(failDestroy);
  chain->transport.reset();
  chain->hostPlugin.reset();
  remove_chain_ref(chain);
}

void StandInConnectivityManager::destroyChainImpl(cx::Chain* chain, bool clean, const char* reason,
                                                  bool checkManaged) {
  // Turns the raw pointer into an owning one, which keeps the chain alive through the other
  // overload. That overload locks mutex_ itself, so the call comes after this block. A pointer not
  // in the list is ignored and leaves no record.
  std::shared_ptr<cx::Chain> found;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& c : chains_)
      if (c.get() == chain) found = c;
  }
  if (found) destroyChainImpl(found, clean, reason, checkManaged);
}

void StandInConnectivityManager::startChainImpl(const std::shared_ptr<cx::Chain>& chain) {
  record("startChain " + static_cast<StandInChain*>(chain.get())->id);
  // A failed start leaves startComplete as it was.
  if (!failStart.empty()) fail(failStart);
  chain->startComplete = 1;
}

void StandInConnectivityManager::addChannelListenerImpl(const char* ownerName, trw_plugin_t listener,
                                                        const char* channelPrefix, trw_listener_deleter_t deleter,
                                                        trw_channel_callback_t onChannelCreated,
                                                        trw_channel_callback_t onChannelDestroyed) {
  record(std::string("addChannelListener ") + (ownerName != nullptr ? ownerName : "(null)") + " prefix=" +
         (channelPrefix != nullptr ? channelPrefix : "(null)"));
  if (failListener || ownerName == nullptr || channelPrefix == nullptr) {
    // The host lets a listener it refuses go at once.
    deleter(listener);
    fail("Cannot register the channel listener");
  }
  std::lock_guard<std::mutex> lock(mutex_);
  listeners_.push_back(Listener{ownerName, listener, deleter, onChannelCreated, onChannelDestroyed});
}

void StandInConnectivityManager::announceChannel(const std::string& channel, bool towardsTransport, bool created) {
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Works on a copy, so that a callback may register another listener or call the manager
    // without deadlock. A listener added meanwhile hears of the next channel, not this one.
    listeners = listeners_;
  }
  for (const Listener& l : listeners) {
    (created ? l.onCreated : l.onDestroyed)(l.owner.c_str(), l.listener, channel.c_str(), towardsTransport);
  }
}

std::shared_ptr<cx::Chain> StandInConnectivityManager::getChainById(const std::string& chainId) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& c : chains_)
    if (static_cast<StandInChain*>(c.get())->id == chainId) return c;
  return nullptr;
}

std::shared_ptr<cx::Chain> StandInConnectivityManager::getChainByChannel(const std::string&, bool) { return nullptr; }

StandInConnectivityManager::~StandInConnectivityManager() {
  // Frees each kept listener once. Refused ones were freed at registration and never entered the
  // list.
  for (const Listener& l : listeners_) l.deleter(l.listener);
}

}  // namespace com::veloq::zavuvivivu::testsupport
