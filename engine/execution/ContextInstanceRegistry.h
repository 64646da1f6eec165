// ContextInstanceRegistry: the monitor instances living in one context, by
// instance id and by the full name of their monitor.
//
// Instances are keyed by their whole 64-bit id: two live instances never
// share a key, however many instances the engine has made, and walks visit
// them in ascending id order. The per-monitor sets exist only while they hold
// an instance; an instance without a monitor is listed by id only.
//
//   AutoMutex held(&context->getLock());
//   for (MThread* instance : context->mthreadsLocked()) ...
//   if (const auto* mine = context->mthreadsLocked().instancesOf(name)) ...
//
// Thread safety: none of its own; the owning context guards it with its
// instance lock ("Context::mThreadsMutex", Context::getLock()).
#ifndef VQENGINE_EXECUTION_CONTEXTINSTANCEREGISTRY_H
#define VQENGINE_EXECUTION_CONTEXTINSTANCEREGISTRY_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>

namespace com::veloq::zavuvivivu {

class MThread;

class ContextInstanceRegistry {
 public:
  // Instances by id, ascending.
  using ById = std::map<uint64_t, MThread*>;

  // Walks the instances (MThread*) in ascending id order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = MThread*;
    using difference_type = std::ptrdiff_t;
    using pointer = MThread* const*;
    using reference = MThread*;

    explicit const_iterator(ById::const_iterator at) : at_(at) {}
    MThread* operator*() const { return at_->second; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return at_ == other.at_; }
    bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

   private:
    ById::const_iterator at_;
  };

  // Enters instance under its id and, when it has a monitor, in its
  // monitor's set. An id already present names the newer instance.
  void add(MThread* instance);
  // Takes instance out of both maps (a set left empty goes); false when it
  // was not registered (another instance under its id stays).
  bool remove(MThread* instance);

  // The instance of that id, or null.
  MThread* find(uint64_t id) const;
  // Whether instance is registered under id; never reads through
  // instance, which may have been destroyed.
  bool contains(uint64_t id, const MThread* instance) const {
    return instance != nullptr && find(id) == instance;
  }
  // The instances of the monitor of that full name, by id; null when the
  // context has none.
  const ById* instancesOf(const std::string& monitorName) const;
  // Monitors with at least one instance here.
  size_t monitorCount() const { return monitorInstancesByMonitor_.size(); }
  // Their instances by monitor full name, in name order.
  const std::map<std::string, ById, std::less<>>& monitorInstancesByMonitor() const { return monitorInstancesByMonitor_; }

  size_t size() const { return monitorInstancesById_.size(); }
  bool empty() const { return monitorInstancesById_.empty(); }
  const_iterator begin() const { return const_iterator(monitorInstancesById_.begin()); }
  const_iterator end() const { return const_iterator(monitorInstancesById_.end()); }

 private:
  ById monitorInstancesById_;
  std::map<std::string, ById, std::less<>> monitorInstancesByMonitor_;
};

}  // namespace com::veloq::zavuvivivu

#endif
