// Observable: a one-shot registry of observers that an owner tells about a
// change (for a queue: that an element was removed, so blocked producers may
// retry).
//
// Each registration is told at most once: notifyListeners() empties the
// registry before it calls the observers, and an observer that wants the next
// change registers again. Observers are not owned and are told in address
// order.
//
// Thread safety: the registry is guarded by the owner's Mutex, which every
// caller must hold. notifyListeners() releases that mutex while the observers
// run (so an observer may take it) and holds it again when it returns. An
// observer taken out of the registry for a notification that is still under
// way cannot be withdrawn: removeListener() waits (releasing the mutex) until
// that notification has been made, so its caller may destroy the observer as
// soon as it returns.
#ifndef VQCLIENT_VQTL_OBSERVABLE_H
#define VQCLIENT_VQTL_OBSERVABLE_H

#include <pthread.h>

#include <iterator>
#include <map>
#include <set>

#include "threads/Condition.h"
#include "threads/Mutex.h"

namespace com::veloq {

class Observable {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    // Called without the owner's mutex held.
    virtual void notify() = 0;
  };

  // lock is the owner's mutex; it must outlive this object.
  explicit Observable(Mutex& lock) : m_lock(lock), m_told(lock) {}

  Observable(const Observable&) = delete;
  Observable& operator=(const Observable&) = delete;

  // Registers observer for the next notification. False when it was already
  // registered.
  bool addListener(Observer* observer) { return m_observers.insert(observer).second; }
  // Forgets observer. False when it was not registered, which after a
  // registration means a notification has already been made to it: one that
  // has taken the registration but not yet told this observer is waited for.
  // An observer withdrawing itself from its own notify() does not wait.
  bool removeListener(Observer* observer) {
    if (m_observers.erase(observer) != 0) return true;
    while (beingToldElsewhere(observer)) m_told.wait();
    return false;
  }

  // Tells every registered observer once and forgets them. Returns at once,
  // keeping the lock, when none is registered. Observers registered while the
  // notifications run are kept for the next call. When an observer throws,
  // the lock is held again before the exception goes on, and the observers
  // not yet told stay registered (each waits for a change it would otherwise
  // never hear of).
  void notifyListeners() {
    if (m_observers.empty()) return;
    std::set<Observer*> toTell;
    toTell.swap(m_observers);
    const pthread_t self = pthread_self();
    for (Observer* observer : toTell) m_beingTold.emplace(observer, self);
    m_lock.unlock();
    auto next = toTell.begin();
    try {
      for (; next != toTell.end(); ++next) (*next)->notify();
    } catch (...) {
      m_lock.lock();
      doneTelling(toTell, self);
      m_observers.insert(std::next(next), toTell.end());
      throw;
    }
    m_lock.lock();
    doneTelling(toTell, self);
  }

 private:
  bool beingToldElsewhere(Observer* observer) const {
    auto [first, last] = m_beingTold.equal_range(observer);
    for (; first != last; ++first) {
      if (!pthread_equal(first->second, pthread_self())) return true;
    }
    return false;
  }

  // With the lock held again: the observers of one notification are no
  // longer in flight; withdrawals waiting for them may go on.
  void doneTelling(const std::set<Observer*>& told, pthread_t notifier) {
    for (Observer* observer : told) {
      auto [first, last] = m_beingTold.equal_range(observer);
      for (; first != last; ++first) {
        if (pthread_equal(first->second, notifier)) {
          m_beingTold.erase(first);
          break;
        }
      }
    }
    m_told.broadcast();
  }

  Mutex& m_lock;
  Condition m_told;
  std::set<Observer*> m_observers;
  // Observers taken out of the registry by a notification still under way,
  // with the thread making it.
  std::multimap<Observer*, pthread_t> m_beingTold;
};

}  // namespace com::veloq

#endif
