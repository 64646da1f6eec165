// PluginHandlerCache: the subscribed event handlers of plug-ins, by plug-in
// type and handler object, each with the receiver queue that delivers to
// it. One handler object has at most one entry per plug-in type; the same
// object subscribed through two plug-in types has two.
//
//   PluginHandlerCache<const Type*, std::shared_ptr<H>, Receiver> handlers;
//   if (auto at = handlers.find(type, handler)) ... else handlers.insert(type, handler, receiver);
//   std::vector<ReceiverRef> gone = handlers.eraseClass(type);
//   // the caller finishes gone's receivers once it holds no lock they need
//
// Keys are filed under Hash of them and told apart among equal hashes by
// Same, in the order they were inserted. By default a key is its own hash
// and equality is ==; keys that stand for objects of another runtime (Java
// references, whose identity only that runtime knows) give both functors.
// Every functor takes the stored key form and the form find is given.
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
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/IntrusivePtr.h"

namespace com::veloq {

namespace details {

// The default hash and equality of PluginHandlerCache, for keys whose
// identity this process knows: a key is its own hash, and two keys are the
// same when ==.
struct NoopUtil {
  template <typename T>
  const T& operator()(const T& key) const {
    return key;
  }
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const {
    return a == b;
  }
};

}  // namespace details

template <typename Type, typename Handler, typename Receiver, typename Hash = details::NoopUtil,
          typename Same = details::NoopUtil>
class PluginHandlerCache {
 public:
  using ReceiverRef = IntrusivePtr<Receiver>;
  using HandlerHash = std::decay_t<std::invoke_result_t<Hash, const Handler&>>;
  using TypeHash = std::decay_t<std::invoke_result_t<Hash, const Type&>>;
  using Entries = std::multimap<HandlerHash, std::pair<Handler, ReceiverRef>>;
  using Types = std::multimap<TypeHash, std::pair<Type, Entries>>;
  struct Position {
    typename Types::iterator type;
    typename Entries::iterator entry;
    Receiver* receiver() const { return entry->second.second.get(); }
  };

  // The entry of type whose handler is the same object; none without one.
  // Only the first entry of a type the same as type is searched.
  template <typename H>
  std::optional<Position> find(const Type& type, const H& handler) {
    auto at = findType(type);
    if (at == types_.end()) return std::nullopt;
    Entries& entries = at->second.second;
    auto [entry, last] = entries.equal_range(hash_(handler));
    for (; entry != last; ++entry)
      if (same_(entry->second.first, handler)) return Position{at, entry};
    return std::nullopt;
  }

  // Files the entry after those with an equal hash.
  void insert(const Type& type, const Handler& handler, ReceiverRef receiver) {
    auto at = findType(type);
    if (at == types_.end()) at = types_.emplace(hash_(type), std::make_pair(type, Entries()));
    at->second.second.emplace(hash_(handler), std::make_pair(handler, std::move(receiver)));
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
  std::vector<ReceiverRef> eraseClass(const Type& type) {
    std::vector<ReceiverRef> removed;
    auto at = findType(type);
    if (at == types_.end()) return removed;
    for (auto& [hash, entry] : at->second.second) {
      entry.second->invalidate();
      removed.push_back(std::move(entry.second));
    }
    types_.erase(at);
    return removed;
  }

  bool empty() const { return types_.empty(); }

 private:
  typename Types::iterator findType(const Type& type) {
    auto [at, last] = types_.equal_range(hash_(type));
    for (; at != last; ++at)
      if (same_(at->second.first, type)) return at;
    return types_.end();
  }

  Hash hash_;
  Same same_;
  Types types_;
};

}  // namespace com::veloq

#endif
