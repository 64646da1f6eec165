// PluginHandlerCache: the subscribed event handlers of plug-ins, by plug-in
// type and handler object, each with the receiver queue that delivers to
// it. One handler object has at most one entry per plug-in type; the same
// object subscribed through two plug-in types has two.
//
//   PluginHandlerCache<const Type*, std::shared_ptr<H>, Receiver> handlers;
//   if (auto at = handlers.find(type, handler)) ... else handlers.insert(type, handler, receiver);
//   std::vector<ReceiverRef> gone = handlers.eraseType(type);
//   // the caller finishes gone's receivers once it holds no lock they need
//
// Removing an entry stops its receiver (Receiver::invalidate: no handler,
// no subscriptions, no longer registered) but never waits for a delivery
// in progress: the removed receivers are handed back for the caller to wait
// on (Receiver::awaitDelivery) after it let go of its own lock, so that a
// handler that subscribes or unsubscribes from inside its delivery cannot
// deadlock with the removal.
//
// Thread safety: none of its own; the owner guards it with one mutex.
#ifndef VQENGINE_PLUGINS_PLUGINHANDLERCACHE_H
#define VQENGINE_PLUGINS_PLUGINHANDLERCACHE_H

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/IntrusivePtr.h"

namespace com::veloq {

template <typename Type, typename Handler, typename Receiver>
class PluginHandlerCache {
 public:
  using ReceiverRef = IntrusivePtr<Receiver>;
  using Entries = std::multimap<Handler, std::pair<Handler, ReceiverRef>>;
  using Types = std::map<Type, std::pair<Type, Entries>>;
  struct Position {
    typename Types::iterator type;
    typename Entries::iterator entry;
    Receiver* receiver() const { return entry->second.second.get(); }
  };

  // The entry of type whose handler is the same object; none without one.
  std::optional<Position> find(Type type, const Handler& handler) {
    auto at = types_.find(type);
    if (at == types_.end()) return std::nullopt;
    auto entry = at->second.second.find(handler);
    if (entry == at->second.second.end()) return std::nullopt;
    return Position{at, entry};
  }

  void insert(Type type, const Handler& handler, ReceiverRef receiver) {
    auto at = types_.try_emplace(type, type, Entries()).first;
    at->second.second.emplace(handler, std::make_pair(handler, std::move(receiver)));
  }

  // Stops the entry's receiver and removes the entry (and its type's once
  // empty); the receiver comes back for the caller's wait.
  ReceiverRef erase(Position at) {
    ReceiverRef receiver = std::move(at.entry->second.second);
    receiver->invalidate();
    at.type->second.second.erase(at.entry);
    if (at.type->second.second.empty()) types_.erase(at.type);
    return receiver;
  }

  // As erase for every entry of type.
  std::vector<ReceiverRef> eraseType(Type type) {
    std::vector<ReceiverRef> removed;
    auto at = types_.find(type);
    if (at == types_.end()) return removed;
    for (auto& [handler, entry] : at->second.second) {
      entry.second->invalidate();
      removed.push_back(std::move(entry.second));
    }
    types_.erase(at);
    return removed;
  }

  bool empty() const { return types_.empty(); }

 private:
  Types types_;
};

}  // namespace com::veloq

#endif
