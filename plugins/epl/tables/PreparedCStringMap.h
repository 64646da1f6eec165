// PreparedCStringMap<T, F>: the name map of the table plug-in's stores (the
// registry) and of each store's tables. A name must be prepared before it
// is opened; preparing makes the object in a job (slow: files, caches,
// persistence) whose completion event reaches every context that asked.
// Names compare without regard to ASCII case and keep the case of their
// first prepare. The map guarantees that:
//   - each name is made once, however many contexts prepare it at once;
//   - a further prepare with an equal maker joins the running job or is
//     answered "Already prepared";
//   - a prepare with another maker type or other parameters gets a failed
//     event "prepare(\"<first key>\") has already been called with
//     contradictory parameters", and the entry is left alone;
//   - a failed creation leaves no entry, so the name can be prepared again;
//   - lookups never wait for a creation: the maker runs with no lock held.
//
// F is called with the name and the new object each time a job prepares an
// entry (stores announce a new table's scenarios with it); Dummy does
// nothing. Recovery puts rebuilt objects straight into the prepared state,
// each with the maker that the first life's prepare would have given it,
// so that the same prepare after a restart is answered as it was before.
//
// Destruction waits for the prepare jobs that are running; a job that runs
// later fails "Structure destroyed during preparation".
//
// Thread safety: every member may be called from any thread. has, open,
// visit_all and values take the read side of the lock; prepare decisions,
// a job's final update and recovery the write side. visit_all runs f under
// the read side, so f must not prepare into the same map; values() copies
// the prepared objects for work that must not hold the lock.
#ifndef PLUGINS_EPL_TABLES_PREPAREDCSTRINGMAP_H
#define PLUGINS_EPL_TABLES_PREPAREDCSTRINGMAP_H

#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <variant>
#include <vector>

#include "CStringMap.h"
#include "Factory.h"
#include "Job.h"
#include "ThreadSafe.h"
#include "threads/Job.h"
#include "threads/Semaphore.h"

namespace com::veloq::storage_plugin {

// The functor of maps whose entries announce nothing when prepared.
struct Dummy {
  template <typename T>
  void operator()(const char*, const T&) const {}
};

template <typename T, typename F = Dummy>
class PreparedCStringMap {
 public:
  struct Value {
    T value;
  };
  struct Entry {
    std::shared_ptr<typename Factory<T>::Impl> factory;
    std::variant<std::monostate, std::shared_ptr<Job>, Value> state;
  };
  using Entries = CStringMap<Entry, false>;

  class PrepareJob : public Job {
   public:
    PrepareJob(std::weak_ptr<PreparedCStringMap> map, typename Entries::iterator position)
        : map_(std::move(map)), position_(position) {}

   protected:
    std::string functionality() override {
      std::shared_ptr<PreparedCStringMap> map = map_.lock();
      if (map == nullptr) throw std::runtime_error("Structure destroyed during preparation");
      const char* key = position_->first;
      try {
        std::shared_ptr<typename Factory<T>::Impl> factory;
        {
          typename ThreadSafe<Entries>::ReadLock hold(map->entries_);
          factory = position_->second.factory;
        }
        if (factory == nullptr) throw std::runtime_error("Call to uninitialised factory");
        T object = factory->invoke(key);
        {
          typename ThreadSafe<Entries>::WriteLock hold(map->entries_);
          position_->second.state = Value{object};
        }
        map->functor_(key, object);
      } catch (...) {
        typename ThreadSafe<Entries>::WriteLock hold(map->entries_);
        map->entries_.value.erase(position_);
        throw;
      }
      return "prepare(\"" + std::string(key) + "\") completed";
    }

   private:
    std::weak_ptr<PreparedCStringMap> map_;
    typename Entries::iterator position_;
  };

  // A prepare for a thread pool.
  class TPPrepareJob : public com::veloq::Job {
   public:
    explicit TPPrepareJob(std::shared_ptr<storage_plugin::Job> job) : job_(std::move(job)) {}
    void runJob() override { job_->run(); }

   private:
    std::shared_ptr<storage_plugin::Job> job_;
  };

  explicit PreparedCStringMap(F functor = F())
      : functor_(std::move(functor)), self_(this, [](PreparedCStringMap* map) { map->released_.post(); }) {}
  ~PreparedCStringMap() {
    self_.reset();
    released_.wait();
  }
  PreparedCStringMap(const PreparedCStringMap&) = delete;
  PreparedCStringMap& operator=(const PreparedCStringMap&) = delete;

  // True only when name exists and is prepared.
  bool has(const char* name) const {
    typename ThreadSafe<Entries>::ReadLock hold(entries_);
    auto at = entries_.value.find(name);
    return at != entries_.value.end() && std::holds_alternative<Value>(at->second.state);
  }

  // The prepared object of name. std::runtime_error "Entry '<name>' still
  // being prepared" or "Entry '<name>' not found", with name as given.
  T open(const char* name) const {
    typename ThreadSafe<Entries>::ReadLock hold(entries_);
    auto at = entries_.value.find(name);
    if (at == entries_.value.end()) throw std::runtime_error("Entry '" + std::string(name) + "' not found");
    const Value* value = std::get_if<Value>(&at->second.state);
    if (value == nullptr) throw std::runtime_error("Entry '" + std::string(name) + "' still being prepared");
    return value->value;
  }

  // Calls f with a copy of every prepared object, in key order.
  template <typename V>
  void visit_all(V&& f) const {
    typename ThreadSafe<Entries>::ReadLock hold(entries_);
    for (const auto& [key, entry] : entries_.value) {
      if (const Value* value = std::get_if<Value>(&entry.state)) f(T(value->value));
    }
  }

  // Copies of the prepared objects, in key order.
  std::vector<T> values() const {
    std::vector<T> result;
    visit_all([&](T value) { result.push_back(std::move(value)); });
    return result;
  }

  // Drops every prepared entry; entries still being prepared stay.
  void removePrepared() {
    typename ThreadSafe<Entries>::WriteLock hold(entries_);
    for (auto at = entries_.value.begin(); at != entries_.value.end();) {
      auto next = std::next(at);
      if (std::holds_alternative<Value>(at->second.state)) entries_.value.erase(at);
      at = next;
    }
  }
  // Adds name prepared with value, as maker (the parameters value was made
  // with) would have made it: a later prepare with an equal maker is
  // answered "Already prepared". maker is kept only to be compared.
  // std::runtime_error "Entry '<name>' duplicated during recovery" when
  // name exists.
  template <typename M>
  void addRecovered(const char* name, T value, const M& maker) {
    typename ThreadSafe<Entries>::WriteLock hold(entries_);
    Entry entry{std::make_shared<typename Factory<T>::template Wrapper<M>>(maker), Value{std::move(value)}};
    if (!entries_.value.insert(name, &entry).second) {
      throw std::runtime_error("Entry '" + std::string(name) + "' duplicated during recovery");
    }
  }

  // Prepares name with maker (a copy is kept to make the object and to
  // compare with later prepares). A new job is handed to start, which runs
  // it at once, enqueues it or passes it to a pool as a TPPrepareJob. The
  // calling context subscribes to the job that decides the outcome; answers
  // its id.
  template <typename M, typename Start>
  int64_t prepare(const char* name, const M& maker, Start&& start) {
    std::shared_ptr<Job> job;
    bool toStart = false;
    {
      std::shared_ptr<PreparedCStringMap> self = self_;
      typename ThreadSafe<Entries>::WriteLock hold(entries_);
      auto [position, inserted] = entries_.value.insert(name, nullptr);
      Entry& entry = position->second;
      bool same = entry.factory != nullptr && entry.factory->equals(typeid(M), &maker);
      if (std::holds_alternative<Value>(entry.state)) {
        job = same ? std::make_shared<Job::Finished>(true, "Already prepared") : factoryMismatch(position->first);
      } else if (auto* running = std::get_if<std::shared_ptr<Job>>(&entry.state)) {
        job = same ? *running : factoryMismatch(position->first);
      } else {
        job = std::make_shared<PrepareJob>(self_, position);
        entry.factory = std::make_shared<typename Factory<T>::template Wrapper<M>>(maker);
        entry.state = job;
        toStart = true;
      }
    }
    if (toStart) start(job);
    return job->subscribe();
  }

 private:
  static std::shared_ptr<Job> factoryMismatch(const char* key) {
    return std::make_shared<Job::Finished>(
        false, "prepare(\"" + std::string(key) + "\") has already been called with contradictory parameters");
  }

  F functor_;
  // Owns nothing: its last copy going away posts released_.
  std::shared_ptr<PreparedCStringMap> self_;
  com::veloq::Semaphore released_{0};
  ThreadSafe<Entries> entries_;
};

}  // namespace com::veloq::storage_plugin

#endif
