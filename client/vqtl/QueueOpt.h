// QueueOpt: the blocking first-in-first-out queue of the thread pools, the
// message batcher and the engine's schedulers.
//
// A ring buffer that doubles when full and halves when mostly empty, guarded
// by its own mutex (the queue is a Mutex, one that spins briefly before it
// sleeps: it is held for a few instructions at a time, and a producer and a
// consumer meet on it at every hand-off), with a condition on which consumers
// sleep. Producers reserve a slot under the lock and fill it before they
// release the lock; consumers take elements under the lock, waiting while the
// queue is empty. A consumer may first spin outside the lock; the spin length
// adapts so that a spin costs about as much as signalling a sleeper, weighed by
// the spin multiplier (VQ_QUEUEOPT_SPIN_MULTIPLIER, default 3.0). A spinning
// consumer looks at the count before every spin call, so it takes an element
// as soon as one arrives, however long the adapted spin has grown; the cost of
// a pass is therefore estimated from the average time of one call over every
// spin so far, which a pass cut short by an arrival does not distort. A whole
// spin that finds nothing costs no more than the weighed signal either
// (spinBudget): spinning is only worth it while it is cheaper than
// sleeping and being woken.
//
// Template parameters:
//   T             the element; an empty slot holds T() (a null reference for
//                 IntrusivePtr), or a copy left by an addition whose
//                 assignment threw (the addition adds nothing; the slot is
//                 overwritten when next used). Elements left in the queue when
//                 it is destroyed are destroyed with it; plain pointers are
//                 not freed.
//   Full          the full policy passed to each reservation: isFull() true
//                 makes an unforced reservation on a non-empty queue fail
//                 (DummyFull never does; see message::MessageBatcher::SizeCheck).
//   SpinThreshold the spin policy: passes(), multiplier() and sizeSample(queue).
//
// The queue is also an Observable: observers registered under the lock are
// told after the next removal, with the lock released while they run.
//
// Wake-ups. A sleeper that has been signalled and is not yet back from its
// wait counts as waking; a signal is given only while some sleeper has none
// on its way, and wake-ups for waiting elements (postIfNeeded, a spin that
// saw an arrival, a woken consumer passing one on) count those already on
// their way. So a burst of calls while the woken consumers are not yet
// running (on a busy host they may wait a time slice for a core) wakes
// each sleeper once, instead of every sleeper one after another to fight
// for the mutex and sleep again. A count that drifts high (a signal that
// found its sleeper already awake) is put right as the awake consumers
// come back, and they look at the queue before they sleep again.
//
// Thread safety: operations whose names end in Locked (and internalRemoveOne
// and resize) require the caller to hold the queue's mutex; unlockAndWake
// requires it and releases it; addNB, remove and removeBatch take it
// themselves. size() and spinningConsumers() may be read without the mutex;
// every other field is guarded by it. Any number of producers and consumers
// may use the queue at once. The queue must not be destroyed while a call on
// it is in progress: addNB and unlockAndWake may still signal a consumer
// after the element added has been taken.
#ifndef VQCLIENT_VQTL_QUEUEOPT_H
#define VQCLIENT_VQTL_QUEUEOPT_H

#include <atomic>
#include <cstdint>
#include <new>
#include <utility>

#include "platform/Platform.h"
#include "threads/AutoMutex.h"
#include "threads/Condition.h"
#include "threads/Deadline.h"
#include "threads/Mutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"
#include "vqtl/MoveIfNoexcept.h"
#include "vqtl/Observable.h"

namespace vqtl {

// The full policy of queues that are never full beyond their maximum.
struct DummyFull {
  bool isFull() const { return false; }
};

// The process's spin multiplier: the tuning parameter that
// VQ_QUEUEOPT_SPIN_MULTIPLIER sets (3.0 by default).
float queueOptSpinMultiplier();

// The spin policy of the platform's queues: 10 spin passes, the process's
// spin multiplier, as the size sample the element count when the spin
// began, and the consumer's spinner limit as the sample above which a spin
// is shortened.
//
// A spin policy supplies, all static:
//   passes()                       spin passes at most per spin;
//   sizeSample(queue, sizeAtStart) the sample, taken with the queue's mutex
//                                  held when the spin count is reconsidered;
//   multiplier(sample)             the weight of a signal against a pass;
//   sampleLimit(spinLimit)         the sample from which on spinning is not
//                                  lengthened (above it, it is shortened).
template <typename T, typename Full>
struct DefaultSpinThreshold {
  static unsigned long passes() { return 10; }
  static double multiplier(uint64_t) { return queueOptSpinMultiplier(); }
  template <typename Queue>
  static uint64_t sizeSample(const Queue&, uint64_t sizeAtStart) {
    return sizeAtStart;
  }
  static uint64_t sampleLimit(uint64_t spinLimit) { return spinLimit; }
};

namespace queueopt_internal {

// The first of capacity * 2, capacity * 4, ... that exceeds needed. Ends the
// process through vq_outOfMemory when that cannot be represented.
uint64_t grownCapacity(uint64_t capacity, uint64_t needed);
// capacity halved while it is at least 101 and its half still exceeds count.
uint64_t shrunkCapacity(uint64_t capacity, uint64_t count);
// Counts one signal in counter; true when this signal is to be timed (every
// 1000th).
bool countSignal(uint64_t& counter);
// Signals condition once and returns the seconds that took.
double timedSignal(com::veloq::Condition& condition);
// Folds took into cost, the running average time of one signal; readings of
// 0.1 ms or more are ignored.
void updateSignalCost(double& cost, double took);
// The longest one spin lasts, in seconds, however many passes the policy
// allows and however long the adapted pass has grown: an idle consumer then
// sleeps on the condition instead of burning its core while it waits.
inline constexpr double kMaxSpinSeconds = 50e-6;
// The longest one spin lasts once a signal's cost is known: a spin that
// ends with nothing costs no more than the wake-up it hoped to save (the
// signal's cost weighed by the multiplier), and never more than
// kMaxSpinSeconds. An unknown cost (0) or weight (negative) gives
// kMaxSpinSeconds.
double spinBudget(double signalCost, double multiplier);
// The spin count after a spin whose size sample was sample: doubled when
// signalling (cost * multiplier) is dearer than a pass and a doubled pass
// stays within kMaxSpinSeconds, halved when the queue was busy, a pass is
// much dearer than a signal or a pass lasts longer than kMaxSpinSeconds, else
// unchanged.
uint64_t adjustedSpinCount(uint64_t spinCount, uint64_t sample, uint64_t spinLimit, double passCost,
                           double signalCost, double multiplier);
// A ring of n empty slots; exhausted memory ends the process.
template <typename T>
T* allocateRing(uint64_t n) {
  T* ring = new (std::nothrow) T[n];
  if (ring == nullptr) vq_outOfMemory();
  return ring;
}

}  // namespace queueopt_internal

template <typename T, typename Full = DummyFull, typename SpinThreshold = DefaultSpinThreshold<T, Full>>
class QueueOpt : public com::veloq::Mutex, public com::veloq::Observable {
 public:
  // maximum 0 makes the queue unbounded. mayExceedMaximum lets a forced
  // reservation grow the ring past the maximum. The ring starts with maximum
  // slots when preallocate is set and maximum is not 0, else with 100. label
  // names the mutex and is not stored.
  QueueOpt(unsigned long maximum, bool mayExceedMaximum, bool preallocate, const char* label)
      : Mutex(label, kSpinFirst),
        Observable(static_cast<Mutex&>(*this)),
        m_condition(*this),
        m_capacity(maximum != 0 && preallocate ? maximum : kInitialCapacity),
        m_unbounded(maximum == 0),
        m_mayExceedMaximum(mayExceedMaximum),
        m_maximum(maximum == 0 ? kUnboundedMaximum : maximum),
        m_ring(queueopt_internal::allocateRing<T>(m_capacity)) {}

  ~QueueOpt() override { delete[] m_ring; }

  // Reserves the slot at the tail without blocking, or returns null when the
  // queue counts as full (nothing is added, though a full ring may have
  // grown first). The caller stores the
  // element in the slot before it releases the mutex; the count already
  // includes it. force passes the full policy and the maximum count (but
  // grows a bounded ring past its maximum only with mayExceedMaximum); wake
  // signals one sleeping consumer.
  T* reserveNBLocked(bool force, bool wake, const Full& full) {
    uint64_t c = m_count.load(std::memory_order_relaxed);
    if (c >= m_capacity && (m_unbounded || m_capacity < m_maximum || (m_mayExceedMaximum && force))) {
      uint64_t grown = queueopt_internal::grownCapacity(m_capacity, c);
      if (!m_unbounded && grown > m_maximum && !(force && m_mayExceedMaximum)) grown = m_maximum;
      resize(grown);
    }
    if (!force && c > 0 && full.isFull()) return nullptr;
    // The count is 32 bits wide: even a forced reservation stops short of
    // wrapping it.
    if (!((c < m_maximum || force) && c < m_capacity && c < kCountLimit)) return nullptr;
    m_count.fetch_add(1, std::memory_order_relaxed);
    T* slot = &m_ring[m_tail];
    if (++m_tail == m_capacity) m_tail = 0;
    if (wake && sleepersLocked() > 0) signal();
    return slot;
  }

  // Waits until the queue is not empty: spins outside the mutex first when
  // fewer than spinLimit consumers spin, then sleeps on the condition, for at
  // most timeoutMs milliseconds (0: for ever). True only when the queue was
  // not empty on entry; after any wait false, and the caller tests size().
  bool waitForNotEmptyLocked(unsigned long spinLimit, unsigned long timeoutMs) {
    if (size() > 0) return true;
    if (m_spinningConsumers.load(std::memory_order_relaxed) < spinLimit) spin(spinLimit);
    if (timeoutMs != 0) {
      if (size() == 0) {
        m_waitingConsumers.fetch_add(1, std::memory_order_relaxed);
        m_condition.timedwait(com::veloq::deadlineAfter(timeoutMs));
        backFromWait();
        passWakeUpOn();
      }
    } else {
      while (size() == 0) {
        m_waitingConsumers.fetch_add(1, std::memory_order_relaxed);
        m_condition.wait();
        backFromWait();
        passWakeUpOn();
      }
    }
    return false;
  }

  // Moves the oldest element into out (releasing what out held first). The
  // queue must not be empty. Observers are told, with the mutex released
  // while they run.
  void internalRemoveOne(com::veloq::AutoMutex&, T& out) { removeOneLocked(out); }

  // internalRemoveOne for a caller that holds the mutex without an AutoMutex.
  void removeOneLocked(T& out) {
    m_count.fetch_sub(1, std::memory_order_relaxed);
    out = T();
    using std::swap;
    swap(out, m_ring[m_head]);
    if (++m_head == m_capacity) m_head = 0;
    shrink();
    notifyListeners();
  }

  // Waits (no spin, no time-out) while the queue is empty, then moves up to n
  // of the oldest elements, in order, into out[0..] and sets n to the number
  // moved. n = 0 takes nothing. True when the queue was empty on entry.
  bool removeBatchLocked(com::veloq::AutoMutex& held, T* out, unsigned long& n) {
    bool wasEmpty = size() == 0;
    if (wasEmpty) waitForNotEmptyLocked(0, 0);
    if (n == 0) return wasEmpty;
    uint64_t c = size();
    unsigned long taken = 0;
    while (taken < c && taken < n) {
      out[taken++] = std::move(m_ring[m_head]);
      m_ring[m_head] = T();
      if (++m_head == m_capacity) m_head = 0;
    }
    m_count.fetch_sub(static_cast<uint32_t>(taken), std::memory_order_relaxed);
    n = taken;
    shrink();
    notifyListeners();
    return wasEmpty;
  }

  // removeBatchLocked under a lock of its own.
  bool removeBatch(T* out, unsigned long& n) {
    com::veloq::AutoMutex held(this);
    return removeBatchLocked(held, out, n);
  }

  // Appends up to n elements of in, in order, growing the ring up to the
  // maximum, and sets n to the number added. True when all were added.
  bool addBatchLocked(const T* in, unsigned long& n) {
    if (n == 0) return true;
    uint64_t c = size();
    // Neither sum below can wrap: both terms are within the 32-bit count.
    uint64_t wanted = c + (n < kCountLimit ? n : kCountLimit);
    if (wanted > m_capacity && (m_unbounded || m_capacity < m_maximum)) {
      uint64_t grown = queueopt_internal::grownCapacity(m_capacity, wanted - 1);
      if (!m_unbounded && grown > m_maximum) grown = m_maximum;
      resize(grown);
    }
    uint64_t limit = m_maximum < kCountLimit ? m_maximum : kCountLimit;
    uint64_t room = c >= limit ? 0 : limit - c;
    if (room > m_capacity - c) room = m_capacity - c;
    bool all = n <= room;
    if (!all) n = static_cast<unsigned long>(room);
    // The tail moves only once every copy is in, so a copy that throws adds
    // nothing (the free slots already written are overwritten later).
    uint64_t tail = m_tail;
    for (unsigned long i = 0; i < n; ++i) {
      m_ring[tail] = in[i];
      if (++tail == m_capacity) tail = 0;
    }
    m_tail = tail;
    m_count.fetch_add(static_cast<uint32_t>(n), std::memory_order_relaxed);
    if (n > 0 && sleepersLocked() > 0) signal();
    return all;
  }

  // Moves the elements, in order, into a new ring of newCapacity slots
  // (at least size()) starting at index 0. Elements whose move may throw are
  // copied instead, so that a throwing assignment leaves the ring as it was.
  void resize(unsigned long newCapacity) {
    T* ring = queueopt_internal::allocateRing<T>(newCapacity);
    uint64_t c = size();
    uint64_t from = m_head;
    try {
      for (uint64_t i = 0; i < c; ++i) {
        ring[i] = moveAssignIfNoexcept(m_ring[from]);
        if (++from == m_capacity) from = 0;
      }
    } catch (...) {
      delete[] ring;
      throw;
    }
    delete[] m_ring;
    m_ring = ring;
    m_head = 0;
    m_tail = c == newCapacity ? 0 : c;
    m_capacity = newCapacity;
  }

  // With the mutex held (taken with lock() or tryLock(), not through an
  // AutoMutex), typically after a reservation made without wake: releases
  // the mutex, then signals one sleeping consumer when any was waiting. The
  // signal comes after the release because a sleeper woken while the
  // producer still holds the mutex blocks on it at once, and so sleeps and is
  // woken a second time; a timed signal takes the mutex again, briefly, to
  // record its cost.
  void unlockAndWake() {
    if (sleepersLocked() == 0) {
      unlock();
      return;
    }
    bool timed = queueopt_internal::countSignal(m_signalCounter);
    m_wakingConsumers.fetch_add(1, std::memory_order_relaxed);
    unlock();
    if (!timed) {
      m_condition.signal();
      return;
    }
    double took = queueopt_internal::timedSignal(m_condition);
    com::veloq::AutoMutex held(this);
    foldSignalCost(took);
  }

  // Signals one sleeping consumer when elements wait, no consumer spins and
  // fewer wake-ups are pending or on their way than elements wait. The test
  // is made first without the mutex, so a call with nothing to do costs no
  // lock: producers call this often, from every context's run. As in
  // unlockAndWake, the signal comes after the mutex is released, so that
  // the consumer woken does not at once block on it and need a second
  // wake-up.
  void postIfNeeded() {
    if (!wakeUpWanted()) return;
    lock();
    if (wakeUpWanted()) {
      unlockAndWake();
    } else {
      unlock();
    }
  }

  // postIfNeeded() with the mutex held.
  void postIfNeededLocked() {
    if (wakeUpWanted()) signal();
  }

  // Makes up to count of the pending wake-ups (addPendingPost()): with m of
  // them taken, when elements wait and fewer than m consumers spin, wakes
  // ceil((m - spinners) / 4) sleepers, all by one broadcast when that is at
  // least the number of sleepers. A spinner takes work by itself, and each
  // woken consumer hands wake-ups on while elements remain (passWakeUpOn),
  // so a quarter of the wake-ups is enough. As in unlockAndWake, the
  // signals come after the mutex is released.
  void postPendingPosts(unsigned long count) {
    lock();
    uint64_t pending = pendingPosts();
    uint64_t m = count < pending ? count : pending;
    m_pendingPosts.store(pending - m, std::memory_order_relaxed);
    uint64_t spinners = spinningConsumers();
    const uint64_t sleepers = sleepersLocked();
    if (size() == 0 || spinners >= m || sleepers == 0) {
      unlock();
      return;
    }
    uint64_t wake = (m - spinners + 3) / 4;
    if (wake >= sleepers) {
      m_wakingConsumers.store(m_waitingConsumers.load(std::memory_order_relaxed), std::memory_order_relaxed);
      unlock();
      m_condition.broadcast();
      return;
    }
    m_wakingConsumers.fetch_add(wake, std::memory_order_relaxed);
    const bool timed = queueopt_internal::countSignal(m_signalCounter);
    unlock();
    double took = 0;
    for (uint64_t i = 0; i < wake; ++i) {
      if (i == 0 && timed) {
        took = queueopt_internal::timedSignal(m_condition);
      } else {
        m_condition.signal();
      }
    }
    if (!timed) return;
    com::veloq::AutoMutex held(this);
    foldSignalCost(took);
  }

  // Adds a copy of v unless the queue counts as full. Takes the mutex.
  bool addNB(const T& v) {
    lock();
    T* slot = reserveNBLocked(false, false, Full());
    if (slot == nullptr) {
      unlock();
      return false;
    }
    try {
      *slot = v;
    } catch (...) {
      // Give the slot back: a default element left counted would reach a
      // consumer as a real one (for a thread pool, as a stop marker).
      m_tail = (m_tail == 0 ? m_capacity : m_tail) - 1;
      m_count.fetch_sub(1, std::memory_order_relaxed);
      unlock();
      throw;
    }
    unlockAndWake();
    return true;
  }

  // Waits (no spin, no time-out) for an element and moves the oldest into out.
  void remove(T& out) {
    com::veloq::AutoMutex held(this);
    waitForNotEmptyLocked(0, 0);
    if (size() > 0) internalRemoveOne(held, out);
  }

  // The element count; may be read without the mutex.
  unsigned long size() const { return m_count.load(std::memory_order_relaxed); }
  unsigned long capacity() const { return m_capacity; }
  // The maximum size; 2^64 - 2 for an unbounded queue.
  unsigned long maximum() const { return m_maximum; }
  // Consumers asleep on the condition, or signalled and not yet back; may
  // be read without the mutex.
  unsigned long waitingConsumers() const { return m_waitingConsumers.load(std::memory_order_relaxed); }
  // Of those, the ones signalled and not yet back; may be read without the
  // mutex.
  unsigned long wakingConsumers() const { return m_wakingConsumers.load(std::memory_order_relaxed); }
  // May be read without the mutex.
  unsigned long spinningConsumers() const { return m_spinningConsumers.load(std::memory_order_relaxed); }
  // Calls of VQ_dummyFunction per spin pass; may be read without the mutex.
  unsigned long spinCount() const { return m_spinCount.load(std::memory_order_relaxed); }
  // Running average seconds one signal takes; 0 until measured.
  // May be read without the mutex.
  double signalCost() const { return m_signalCost.load(std::memory_order_relaxed); }
  // Platform::relativeHighResTimeFloat() when the spin count was last reconsidered.
  double lastSpinAdjustment() const { return m_lastSpinAdjustment; }
  // Wake-ups deferred by a thread pool and not yet made (postPendingPosts());
  // may be read without the mutex, changed only with it.
  unsigned long pendingPosts() const { return m_pendingPosts.load(std::memory_order_relaxed); }
  void addPendingPost() { m_pendingPosts.fetch_add(1, std::memory_order_relaxed); }
  // Calls f(element) for each queued element, oldest first. Mutex held.
  template <typename F>
  void forEachLocked(F f) const {
    uint64_t at = m_head;
    for (uint64_t i = 0, c = size(); i < c; ++i) {
      f(m_ring[at]);
      if (++at == m_capacity) at = 0;
    }
  }

 private:
  static constexpr uint64_t kInitialCapacity = 100;
  static constexpr uint64_t kUnboundedMaximum = UINT64_MAX - 1;
  static constexpr uint64_t kCountLimit = UINT32_MAX;

  // Mutex held, some sleeper without a wake-up on its way.
  void signal() {
    m_wakingConsumers.fetch_add(1, std::memory_order_relaxed);
    if (!queueopt_internal::countSignal(m_signalCounter)) {
      m_condition.signal();
      return;
    }
    foldSignalCost(queueopt_internal::timedSignal(m_condition));
  }

  // Mutex held: folds one timed signal into the average.
  void foldSignalCost(double took) {
    double cost = signalCost();
    queueopt_internal::updateSignalCost(cost, took);
    m_signalCost.store(cost, std::memory_order_relaxed);
  }

  // Mutex held: the sleepers that no wake-up is on its way to.
  uint64_t sleepersLocked() const {
    const uint64_t waiting = m_waitingConsumers.load(std::memory_order_relaxed);
    const uint64_t waking = m_wakingConsumers.load(std::memory_order_relaxed);
    return waiting > waking ? waiting - waking : 0;
  }

  // Whether elements wait that no spinning consumer, no deferred wake-up and
  // no wake-up on its way will take, while some consumer sleeps. Exact with
  // the mutex held; without it a hint.
  bool wakeUpWanted() const {
    const uint64_t c = size();
    if (c == 0 || spinningConsumers() > 0 || sleepersLocked() == 0) return false;
    return pendingPosts() + m_wakingConsumers.load(std::memory_order_relaxed) < c;
  }

  // Mutex held, back from a wait: one sleeper fewer, and one wake-up fewer
  // on its way (this one's, or, after a time-out or a spurious return, one
  // whose sleeper will find itself counted awake when it comes back).
  void backFromWait() {
    m_waitingConsumers.fetch_sub(1, std::memory_order_relaxed);
    if (m_wakingConsumers.load(std::memory_order_relaxed) > 0) {
      m_wakingConsumers.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  // After a wake-up, hands one wake-up on to another sleeper while more
  // elements wait than consumers spin or are on their way, so that a burst
  // wakes as many sleepers as it needs without a broadcast.
  void passWakeUpOn() {
    if (size() > m_spinningConsumers.load(std::memory_order_relaxed) +
                     m_wakingConsumers.load(std::memory_order_relaxed) + 1 &&
        sleepersLocked() > 0) {
      signal();
    }
  }

  // Spins outside the mutex until an element arrives, the policy's passes
  // are done or the spin budget (spinBudget) has passed, then reconsiders
  // the spin count.
  // Entered and left with the mutex held.
  void spin(unsigned long spinLimit) {
    m_spinningConsumers.fetch_add(1, std::memory_order_relaxed);
    uint64_t spins = spinCount();
    uint64_t sizeAtStart = size();
    const double budget = queueopt_internal::spinBudget(signalCost(), m_spinWeight);
    unlock();
    unsigned long passes = SpinThreshold::passes();
    double total = 0;
    uint64_t calls = 0;
    bool arrived = false;
    for (unsigned long made = 0; made < passes && !arrived && total < budget; ++made) {
      double start = Platform::relativeHighResTimeFloat();
      uint64_t i = 0;
      while (!(arrived = size() != 0) && i < spins) {
        VQ_dummyFunction();
        ++i;
      }
      total += Platform::relativeHighResTimeFloat() - start;
      calls += i;
    }
    lock();
    // The clock ticks in microseconds: one short pass may read no time at
    // all, so a pass is weighed by the average call of every spin so far.
    m_spinTime += total;
    m_spinCalls += calls;
    double passCost = m_spinCalls == 0 ? 0 : m_spinTime / static_cast<double>(m_spinCalls) * static_cast<double>(spins);
    if (m_spinningConsumers.load(std::memory_order_relaxed) + m_wakingConsumers.load(std::memory_order_relaxed) <
            size() &&
        sleepersLocked() > 0) {
      signal();
    }
    double now = Platform::relativeHighResTimeFloat();
    if (now > total * 5 + m_lastSpinAdjustment) {
      m_lastSpinAdjustment = Platform::relativeHighResTimeFloat();
      double cost = passCost + (m_lastSpinAdjustment - now);
      uint64_t sample = SpinThreshold::sizeSample(*this, sizeAtStart);
      m_spinWeight = SpinThreshold::multiplier(sample);
      m_spinCount.store(queueopt_internal::adjustedSpinCount(spinCount(), sample, SpinThreshold::sampleLimit(spinLimit),
                                                             cost, signalCost(), m_spinWeight),
                        std::memory_order_relaxed);
    }
    m_spinningConsumers.fetch_sub(1, std::memory_order_relaxed);
  }

  // Halves the ring after a removal once it is at most a quarter full: an
  // unbounded ring not below its initial size, a ring that may exceed its
  // maximum back down to the maximum and never below it.
  void shrink() {
    uint64_t c = size();
    if (m_capacity / 4 < c) return;
    uint64_t candidate;
    if (m_unbounded) {
      candidate = queueopt_internal::shrunkCapacity(m_capacity, c);
    } else {
      if (!m_mayExceedMaximum || m_capacity < m_maximum) return;
      candidate = queueopt_internal::shrunkCapacity(m_capacity, c);
      if (candidate < m_maximum) candidate = m_maximum;
    }
    if (candidate != m_capacity) resize(candidate);
  }

  com::veloq::Condition m_condition;
  uint64_t m_head = 0;
  uint64_t m_tail = 0;
  std::atomic<uint32_t> m_count{0};
  uint64_t m_capacity;
  // Changed under the mutex; atomic because producers test them without it
  // before they take it (postIfNeeded) and diagnostics read them.
  std::atomic<uint64_t> m_waitingConsumers{0};
  std::atomic<uint64_t> m_wakingConsumers{0};
  bool m_unbounded;
  bool m_mayExceedMaximum;
  uint64_t m_maximum;
  // Changed under the mutex; atomic because the engine reads it without.
  std::atomic<double> m_signalCost{0};
  double m_lastSpinAdjustment = 0;
  uint64_t m_signalCounter = 999;
  std::atomic<uint64_t> m_spinningConsumers{0};
  // Changed under the mutex; atomic because spinners and diagnostics read
  // them without it.
  std::atomic<uint64_t> m_spinCount{1};
  std::atomic<uint64_t> m_pendingPosts{0};
  T* m_ring;
  // The multiplier of the last reconsideration, which weighs a signal's
  // cost into the spin budget; negative until the first. Guarded by the
  // mutex: a spinner reads it before it lets the mutex go.
  double m_spinWeight = -1;
  // Seconds spent in, and calls made by, every spin so far.
  double m_spinTime = 0;
  uint64_t m_spinCalls = 0;
};

}  // namespace vqtl

#endif
