/*
 * Exercises a C threading layer through GoogleTest: semaphores, mutexes, conditions, thread
 * creation, sleep, thread-local slots and counted thread ids. Helper threads get a void* to an
 * object owned by the test, so the test joins them, or waits for their post, before that object
 * goes away. The racing cases add random pauses from fixed seeds and SIGUSR1 interruptions, then
 * check totals that must hold for every interleaving. Cases that end the process, or need one in
 * which nothing has run yet, use death-test children and match both exit status and stderr text.
 */
#include "vqcommon/vq_thread.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../../client/threads/tests/RandomPause.h"

namespace {

using com::veloq::testing::RandomPause;

// SetUp runs before each test, so in a full run vq_threadInit is called many times in one process
// and has to accept that. The alias below gives death tests the same set-up under a suite name
// ending in DeathTest, which GoogleTest runs ahead of the other suites.
class Thread : public testing::Test {
 protected:
  void SetUp() override { vq_threadInit(); }
};
using ThreadDeathTest = Thread;

// Wall-clock milliseconds since the epoch, the unit and origin of the absolute deadlines given to
// vq_Condition_timedwait. The division drops the rest of a millisecond: 5 s and 1999 µs give 5001.
uint64_t nowMillis() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000 + static_cast<uint64_t>(tv.tv_usec) / 1000;
}

TEST_F(Thread, SemaphoreTrywaitResultMeansCouldNot) {
  struct Case {
    int initial;
    bool firstResult;
  } cases[] = {{0, true}, {1, false}, {3, false}};
  for (const Case& c : cases) {
    VQ_Semaphore semaphore;
    vq_Semaphore_init(&semaphore, c.initial);
    EXPECT_EQ(vq_Semaphore_trywait(&semaphore), c.firstResult) << "initial " << c.initial;
    // The call above took one count if there was one. Initial 3 leaves 2, so the loop takes two
    // more and the last call finds 0. Initial 0 starts the loop at -1 and skips it.
    for (int left = c.initial - 1; left > 0; --left) EXPECT_FALSE(vq_Semaphore_trywait(&semaphore));
    EXPECT_TRUE(vq_Semaphore_trywait(&semaphore)) << "count must be 0 now, initial " << c.initial;
    vq_Semaphore_destroy(&semaphore);
  }
}

// The two posts pair with the two waits in the test below. Other tests pass a null argument, but
// only where the thread is expected never to start.
void* postTwice(void* arg) {
  VQ_Semaphore* semaphore = static_cast<VQ_Semaphore*>(arg);
  vq_Semaphore_post(semaphore);
  vq_Semaphore_post(semaphore);
  return reinterpret_cast<void*>(uintptr_t{99});  // dropped: the exit value is null
}

TEST_F(Thread, SemaphoreWaitsForPostFromAnotherThreadAndJoinGivesNull) {
  VQ_Semaphore semaphore;
  vq_Semaphore_init(&semaphore, 0);
  // The last argument chooses between a thread that is joined later (false) and a detached one
  // (true), whose handle is never joined.
  VQ_ThreadHandle thread = vq_createThread(postTwice, &semaphore, false);
  EXPECT_NE(thread, vq_getThreadID());
  EXPECT_EQ(vq_Semaphore_wait(&semaphore), 0);
  EXPECT_EQ(vq_Semaphore_wait(&semaphore), 0);
  EXPECT_EQ(vq_joinThread(thread), nullptr);
  // Two posts met by two waits leave 0, so a further try must fail.
  EXPECT_TRUE(vq_Semaphore_trywait(&semaphore));
  vq_Semaphore_destroy(&semaphore);
}

// pthread_exit bypasses the return of the thread function, so this value does reach the joiner,
// unlike the returned 99 above.
void* exitWithValue(void*) { pthread_exit(reinterpret_cast<void*>(uintptr_t{42})); }

TEST_F(Thread, JoinGivesExplicitExitValue) {
  VQ_ThreadHandle thread = vq_createThread(exitWithValue, nullptr, false);
  EXPECT_EQ(vq_joinThread(thread), reinterpret_cast<void*>(uintptr_t{42}));
}

// The flags start as the opposite of what the test expects, so a thread that failed to fill them
// in could not pass.
struct MaskReport {
  VQ_Semaphore done;
  bool sigintBlocked = false;
  bool sighupBlocked = false;
  bool sigtermBlocked = true;
};

void* reportMask(void* arg) {
  MaskReport* report = static_cast<MaskReport*>(arg);
  sigset_t mask;
  // With a null new set this call changes nothing and only reads the mask of the calling thread.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  report->sigintBlocked = sigismember(&mask, SIGINT);
  report->sighupBlocked = sigismember(&mask, SIGHUP);
  report->sigtermBlocked = sigismember(&mask, SIGTERM);
  // The post must come last. A detached thread cannot be joined, so this is the test's only sign
  // that the three flags are written.
  vq_Semaphore_post(&report->done);
  return nullptr;
}

TEST_F(Thread, DetachedThreadRunsWithInterruptAndHangupBlocked) {
  MaskReport report;
  vq_Semaphore_init(&report.done, 0);
  vq_createThread(reportMask, &report, true);
  vq_Semaphore_wait(&report.done);
  EXPECT_TRUE(report.sigintBlocked);
  EXPECT_TRUE(report.sighupBlocked);
  EXPECT_FALSE(report.sigtermBlocked);
  vq_Semaphore_destroy(&report.done);
}

TEST_F(Thread, TimedwaitWithPastDeadlineReturnsFalseAtOnce) {
  VQ_Mutex mutex;
  VQ_Condition condition;
  vq_Mutex_init(&mutex);
  vq_Condition_init(&condition);
  vq_Mutex_lock(&mutex);
  // One deadline is the epoch itself, the other one second ago. Both are long past, so the wait
  // must report a time-out (false); the five-second bound only tells a prompt answer from a hang.
  for (uint64_t deadline : {uint64_t{0}, nowMillis() - 1000}) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(vq_Condition_timedwait(&condition, &mutex, deadline));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // A near deadline times out with the mutex held again.
  EXPECT_FALSE(vq_Condition_timedwait(&condition, &mutex, nowMillis() + 50));
  // A failing trylock shows that the timed wait took the mutex back before it returned. This
  // relies on VQ_Mutex being usable as a pthread mutex and on it not being recursive.
  EXPECT_NE(pthread_mutex_trylock(&mutex), 0);
  vq_Mutex_unlock(&mutex);
  vq_Condition_destroy(&condition);
  vq_Mutex_destroy(&mutex);
}

// Shared by one waiting test and one waker thread. The state is read and written only with the
// mutex held, and 1 means the waker has run.
struct Handshake {
  VQ_Mutex mutex;
  VQ_Condition condition;
  int state = 0;
};

void* setStateAndBroadcast(void* arg) {
  Handshake* h = static_cast<Handshake*>(arg);
  vq_Mutex_lock(&h->mutex);
  // State change and wake-up happen under one lock, so they cannot fall between the waiter's look
  // at the state and its wait, where the wake-up would be lost.
  h->state = 1;
  vq_Condition_broadcast(&h->condition);
  vq_Mutex_unlock(&h->mutex);
  return nullptr;
}

void* setStateAndSignal(void* arg) {
  Handshake* h = static_cast<Handshake*>(arg);
  vq_Mutex_lock(&h->mutex);
  h->state = 1;
  vq_Condition_signal(&h->condition);
  vq_Mutex_unlock(&h->mutex);
  return nullptr;
}

TEST_F(Thread, ConditionWakesWaiters) {
  for (VQ_ThreadFunction waker : {setStateAndSignal, setStateAndBroadcast}) {
    Handshake h;
    vq_Mutex_init(&h.mutex);
    vq_Condition_init(&h.condition);
    vq_Mutex_lock(&h.mutex);
    // The thread is created with the mutex held, so the waker blocks until the wait below releases
    // it. The wake-up therefore cannot come before the waiter is waiting.
    VQ_ThreadHandle thread = vq_createThread(waker, &h, false);
    // Keeps the answer of the last wait. The deadline is a minute off, so false here would mean
    // the wake-up never arrived.
    bool woken = false;
    while (h.state == 0) woken = vq_Condition_timedwait(&h.condition, &h.mutex, nowMillis() + 60000);
    EXPECT_TRUE(woken);
    // Put back while the mutex is still held, so the second half starts from 0 again. The first
    // waker has already made its change by then.
    h.state = 0;
    vq_Mutex_unlock(&h.mutex);
    vq_joinThread(thread);

    // The untimed wait, too.
    vq_Mutex_lock(&h.mutex);
    // Again started under the lock, for the same reason as the first waker.
    thread = vq_createThread(waker, &h, false);
    while (h.state == 0) vq_Condition_wait(&h.condition, &h.mutex);
    vq_Mutex_unlock(&h.mutex);
    vq_joinThread(thread);
    vq_Condition_destroy(&h.condition);
    vq_Mutex_destroy(&h.mutex);
  }
}

// Does nothing, but has to be installed: the default action of SIGUSR1 ends the process, whereas a
// handler that returns merely interrupts blocking calls.
void onSignal(int) {}

struct Pester {
  pthread_t target;
  std::atomic<bool> stop{false};
};

// Signals the target about every 20 ms until told to stop, so a sleep of 1500 ms is interrupted up
// to some 75 times. The flag is atomic because the test thread sets it while this loop reads it.
void* pester(void* arg) {
  Pester* p = static_cast<Pester*>(arg);
  while (!p->stop.load()) {
    pthread_kill(p->target, SIGUSR1);
    usleep(20000);
  }
  return nullptr;
}

TEST_F(Thread, SleepSleepsTheWholeTimeDespiteSignals) {
  struct sigaction action = {}, previous;
  action.sa_handler = onSignal;  // no SA_RESTART: nanosleep returns early
  sigaction(SIGUSR1, &action, &previous);
  Pester p;
  // The test thread is the one that sleeps, so it is the one to be signalled.
  p.target = pthread_self();
  VQ_ThreadHandle thread = vq_createThread(pester, &p, false);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(vq_sleep(1500), 0);
  // Taken before the stop and the join, so that their time does not count as sleep.
  auto slept = std::chrono::steady_clock::now() - start;
  p.stop = true;
  vq_joinThread(thread);
  // The old handler returns only after the join, when no more SIGUSR1 can be sent. Restoring it
  // earlier could let a late signal end the process.
  sigaction(SIGUSR1, &previous, nullptr);
  EXPECT_GE(slept, std::chrono::milliseconds(1500));
}

void* semaphoreWaiter(void* arg) {
  vq_Semaphore_wait(static_cast<VQ_Semaphore*>(arg));
  return nullptr;
}

TEST_F(Thread, SemaphoreWaitSurvivesSignals) {
  struct sigaction action = {}, previous;
  action.sa_handler = onSignal;
  sigaction(SIGUSR1, &action, &previous);
  VQ_Semaphore semaphore;
  vq_Semaphore_init(&semaphore, 0);
  VQ_ThreadHandle waiter = vq_createThread(semaphoreWaiter, &semaphore, false);
  // For about 100 ms the waiter is interrupted with no count to take. If its wait returned on a
  // signal, the post after the loop would stay unused and the trywait at the end would answer
  // false.
  for (int i = 0; i < 10; ++i) {
    pthread_kill(static_cast<pthread_t>(waiter), SIGUSR1);
    usleep(10000);
  }
  vq_Semaphore_post(&semaphore);
  vq_joinThread(waiter);
  EXPECT_TRUE(vq_Semaphore_trywait(&semaphore));  // the waiter took the one post
  vq_Semaphore_destroy(&semaphore);
  sigaction(SIGUSR1, &previous, nullptr);
}

std::atomic<int> g_destructorRuns{0};
// Counts only the value 7, which useSlot stores. A run for the test thread's own value, 3, would
// not be counted.
void countDestructor(void* value) {
  if (value == reinterpret_cast<void*>(uintptr_t{7})) ++g_destructorRuns;
}

struct SlotUse {
  VQ_ThreadLocal* slot;
  // Starts as non-null, so that the expected null must really have been read from the slot.
  void* seenBeforeSet = reinterpret_cast<void*>(uintptr_t{1});
};

void* useSlot(void* arg) {
  SlotUse* use = static_cast<SlotUse*>(arg);
  // Read before the set below: the test thread has already stored 3 in the same slot, and this
  // thread must not see it.
  use->seenBeforeSet = vq_ThreadLocal_get(use->slot);
  vq_ThreadLocal_set(use->slot, reinterpret_cast<void*>(uintptr_t{7}));
  return nullptr;
}

TEST_F(Thread, ThreadLocalValuesArePerThreadAndDestructorRunsAtExit) {
  VQ_ThreadLocal slot;
  vq_ThreadLocal_init(&slot, countDestructor);
  EXPECT_EQ(vq_ThreadLocal_get(&slot), nullptr);
  vq_ThreadLocal_set(&slot, reinterpret_cast<void*>(uintptr_t{3}));
  SlotUse use{&slot};
  g_destructorRuns = 0;
  // The destructor runs on the exiting thread before the join returns, so the count can be checked
  // right after this line.
  vq_joinThread(vq_createThread(useSlot, &use, false));
  EXPECT_EQ(use.seenBeforeSet, nullptr);
  EXPECT_EQ(g_destructorRuns.load(), 1);
  EXPECT_EQ(vq_ThreadLocal_get(&slot), reinterpret_cast<void*>(uintptr_t{3}));
  // The 3 is no real object, so the slot is emptied for this thread before it is destroyed.
  vq_ThreadLocal_set(&slot, nullptr);
  vq_ThreadLocal_destroy(&slot);
}

void* countedId(void* arg) {
  *static_cast<uint64_t*>(arg) = vq_getCountedThreadId();
  return nullptr;
}

// Numbering starts at 1 only in a fresh process, so this runs in a
// re-executed child where no other test has asked for a number.
void checkCountedIdsFromFreshProcess() {
  // A thread gets its number when it first asks. This thread asks first and gets 1. Each helper is
  // joined before the next starts, yet the second helper must get 3, not the 2 of the one that
  // ended; asking again here must still give 1.
  uint64_t first = vq_getCountedThreadId();
  uint64_t second = 0;
  vq_joinThread(vq_createThread(countedId, &second, false));
  uint64_t third = 0;
  vq_joinThread(vq_createThread(countedId, &third, false));
  bool ok = first == 1 && second == 2 && third == 3 && vq_getCountedThreadId() == 1;
  fprintf(stderr, "ids %llu %llu %llu\n", static_cast<unsigned long long>(first),
          static_cast<unsigned long long>(second), static_cast<unsigned long long>(third));
  exit(ok ? 0 : 1);
}

TEST_F(ThreadDeathTest, CountedThreadIdsStartAtOneAndStayWithTheThread) {
  // This style re-executes the program for the child. A plain fork would inherit the numbers
  // already handed out in this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(checkCountedIdsFromFreshProcess(), testing::ExitedWithCode(0), "ids 1 2 3");
}

// A thread keeps its number to the very end: thread-local destructors of
// other slots (a logger's per-thread buffer, say) still see it.
struct CountedIdLife {
  VQ_ThreadLocal* slot;
  unsigned seed;
  uint64_t during = 0;
  uint64_t atExit = 0;
};

// Runs as the slot's destructor on the exiting thread. The value it receives is the thread's own
// record, so the number is written where the test looks for it.
void recordCountedIdAtExit(void* raw) { static_cast<CountedIdLife*>(raw)->atExit = vq_getCountedThreadId(); }

// The pauses shift the moments at which racing threads ask for a number and exit. Storing the
// record in the slot is what makes the destructor run for this thread.
void* liveBriefly(void* arg) {
  CountedIdLife* life = static_cast<CountedIdLife*>(arg);
  RandomPause pause(life->seed);
  pause(50);
  life->during = vq_getCountedThreadId();
  pause(50);
  vq_ThreadLocal_set(life->slot, life);
  return nullptr;
}

// Each starter runs its 60 lives one after another, and four starters run at once. That gives 240
// numbers, with up to four short-lived threads asking or exiting at the same time.
TEST_F(Thread, CountedThreadIdsStayUntilExitAndAreNeverShared) {
  constexpr int kStarters = 4;
  constexpr int kLives = 60;
  VQ_ThreadLocal slot;
  vq_ThreadLocal_init(&slot, recordCountedIdAtExit);
  // All records are made here and the vectors never grow afterwards, so the pointers handed to
  // threads stay valid.
  std::vector<std::vector<CountedIdLife>> lives(kStarters, std::vector<CountedIdLife>(kLives, CountedIdLife{&slot, 0}));
  std::vector<VQ_ThreadHandle> starters;
  struct Starter {
    std::vector<CountedIdLife>* lives;
  };
  std::vector<Starter> starterArgs;
  // Filled completely before any thread starts: push_back may move the elements, and the starters
  // keep pointers to them.
  for (int s = 0; s < kStarters; ++s) starterArgs.push_back({&lives[s]});
  for (int s = 0; s < kStarters; ++s) {
    starters.push_back(vq_createThread(
        [](void* arg) -> void* {
          for (CountedIdLife& life : *static_cast<Starter*>(arg)->lives) vq_joinThread(vq_createThread(liveBriefly, &life, false));
          return nullptr;
        },
        &starterArgs[s], false));
  }
  // Each starter joins its own lives, so after these joins no thread uses the slot, and the
  // records can be read without a lock.
  for (VQ_ThreadHandle starter : starters) vq_joinThread(starter);
  vq_ThreadLocal_destroy(&slot);

  // One set for all starters, so a number given twice is caught whether the two threads overlapped
  // or ran one after the other.
  std::set<uint64_t> seen;
  for (int s = 0; s < kStarters; ++s) {
    for (int i = 0; i < kLives; ++i) {
      const CountedIdLife& life = lives[s][i];
      EXPECT_NE(life.during, 0u);
      EXPECT_EQ(life.atExit, life.during) << "starter " << s << " life " << i;
      EXPECT_TRUE(seen.insert(life.during).second) << "number " << life.during << " given twice";
    }
  }
}

std::atomic<int> g_handlerRuns{0};
void countHandlerRun(int) { ++g_handlerRuns; }

void* returnAtOnce(void*) { return nullptr; }

// The signal is aimed at each new thread the moment it exists: the handler
// must never run there, not even before the thread function starts.
TEST_F(Thread, InterruptAndHangupNeverReachAThreadStartedHere) {
  for (int sig : {SIGINT, SIGHUP}) {
    struct sigaction action = {}, previous;
    action.sa_handler = countHandlerRun;
    sigaction(sig, &action, &previous);
    // The counter is shared by both signals, so it is cleared for each.
    g_handlerRuns = 0;
    RandomPause pause(static_cast<unsigned>(sig));
    for (int i = 0; i < 300; ++i) {
      VQ_ThreadHandle thread = vq_createThread(returnAtOnce, nullptr, false);
      pause(20);
      // The signal goes to this one thread. While blocked there it stays pending and vanishes with
      // the thread. The join comes afterwards, because the thread id is valid only until then.
      pthread_kill(static_cast<pthread_t>(thread), sig);
      vq_joinThread(thread);
    }
    sigaction(sig, &previous, nullptr);
    EXPECT_EQ(g_handlerRuns.load(), 0) << strsignal(sig);
  }
}

// Interrupts the target threads with SIGUSR1 (an empty handler) until
// stopped; stop it before joining any target. The handler stays until the
// storm is destroyed, after the targets were joined: a signal sent last may
// still be pending on a target when the storm stops.
class SignalStorm {
 public:
  // The handler goes in before the thread starts, since the first SIGUSR1 may follow at once. The
  // thread receives this object, so it is started last, when the other members are set.
  explicit SignalStorm(std::vector<VQ_ThreadHandle> targets) : m_targets(std::move(targets)) {
    struct sigaction action = {};
    action.sa_handler = onSignal;  // no SA_RESTART
    sigaction(SIGUSR1, &action, &m_previous);
    m_thread = vq_createThread(run, this, false);
  }
  // The sender must have ended before the old handler returns. After an earlier stop() the call
  // here does nothing.
  ~SignalStorm() {
    stop();
    sigaction(SIGUSR1, &m_previous, nullptr);
  }

  void stop() {
    // exchange gives back the old value, so only the first call joins; a thread may be joined just
    // once.
    if (!m_stop.exchange(true)) vq_joinThread(m_thread);
  }

 private:
  static void* run(void* arg) {
    SignalStorm* storm = static_cast<SignalStorm*>(arg);
    RandomPause pause(7);
    while (!storm->m_stop.load()) {
      pthread_kill(static_cast<pthread_t>(storm->m_targets[pause.below(storm->m_targets.size())]), SIGUSR1);
      pause(300);
    }
    return nullptr;
  }

  // Not changed once the sending thread runs, so it is read without a lock.
  std::vector<VQ_ThreadHandle> m_targets;
  struct sigaction m_previous;
  std::atomic<bool> m_stop{false};
  VQ_ThreadHandle m_thread;
};

// Tokens handed from one producer to several consumers through a condition.
struct TokenBox {
  // Guards tokens, closed and the two result counts. The deadline is set before the consumers
  // start and only read later, and started is atomic because it changes outside the lock.
  VQ_Mutex mutex;
  VQ_Condition condition;
  int tokens = 0;
  bool closed = false;
  uint64_t longestDeadline = 0;  // milliseconds a consumer's wait may last
  // Filled by the consumers under the mutex.
  int taken = 0;
  int earlyTimeouts = 0;
  std::atomic<int> started{0};
};

struct Consumer {
  TokenBox* box;
  unsigned seed;
};

void* consumeTokens(void* arg) {
  Consumer* consumer = static_cast<Consumer*>(arg);
  TokenBox* box = consumer->box;
  RandomPause pause(consumer->seed);
  // The producer waits until all consumers have got here, so tokens and signals meet running
  // threads.
  ++box->started;
  vq_Mutex_lock(&box->mutex);
  for (;;) {
    // The condition is tested again after every return, whether by wake-up, time-out or
    // interruption. Another consumer may have taken the token first.
    while (box->tokens == 0 && !box->closed) {
      // The + 1 makes the limit itself possible: a limit of 3 gives a deadline 0 to 3 ms ahead.
      uint64_t deadline = nowMillis() + pause.below(static_cast<unsigned>(box->longestDeadline) + 1);
      if (!vq_Condition_timedwait(&box->condition, &box->mutex, deadline) && nowMillis() < deadline) ++box->earlyTimeouts;
    }
    // Reached with no tokens only when the box is closed. Tokens left at closing are still taken
    // first, which is why the total can be exact.
    if (box->tokens == 0) break;
    --box->tokens;
    ++box->taken;
    // Released during the pause so that the other consumers and the producer can get in.
    vq_Mutex_unlock(&box->mutex);
    pause(100);
    vq_Mutex_lock(&box->mutex);
  }
  vq_Mutex_unlock(&box->mutex);
  return nullptr;
}

// Consumers wait with random deadlines while signals interrupt them: a wait
// answers false only once its deadline has passed, and no token is lost or
// taken twice. With deadlines far off, every token must come through a
// wake-up, not a time-out (a lost wake-up shows up as a time-out).
TEST_F(Thread, TimedWaitsRacingSignalsAndInterruptionsAnswerTruthfully) {
  constexpr int kConsumers = 4;
  constexpr int kTokens = 400;
  struct Round {
    uint64_t longestDeadline;
    bool broadcast;
  } rounds[] = {{3, false}, {3, true}, {10000, false}, {10000, true}};
  for (const Round& round : rounds) {
    TokenBox box;
    box.longestDeadline = round.longestDeadline;
    vq_Mutex_init(&box.mutex);
    vq_Condition_init(&box.condition);
    std::vector<Consumer> consumers;
    for (int c = 0; c < kConsumers; ++c) consumers.push_back({&box, static_cast<unsigned>(c + 1)});
    std::vector<VQ_ThreadHandle> threads;
    // The consumers vector is complete by now, so the addresses passed to the threads do not move.
    for (Consumer& consumer : consumers) threads.push_back(vq_createThread(consumeTokens, &consumer, false));
    while (box.started.load() < kConsumers) std::this_thread::yield();
    SignalStorm storm(threads);
    {
      RandomPause pause(round.broadcast ? 11 : 13);
      for (int i = 0; i < kTokens; ++i) {
        vq_Mutex_lock(&box.mutex);
        ++box.tokens;
        // One token needs one woken consumer, so a signal is enough. A broadcast wakes them all,
        // and those that find no token go back to waiting.
        round.broadcast ? vq_Condition_broadcast(&box.condition) : vq_Condition_signal(&box.condition);
        vq_Mutex_unlock(&box.mutex);
        pause(100);
      }
      vq_Mutex_lock(&box.mutex);
      box.closed = true;
      // Closing concerns every consumer, so this is a broadcast in all rounds. A signal could
      // leave the others waiting until their deadlines, up to 10 s.
      vq_Condition_broadcast(&box.condition);
      vq_Mutex_unlock(&box.mutex);
    }
    storm.stop();
    for (VQ_ThreadHandle thread : threads) vq_joinThread(thread);
    EXPECT_EQ(box.taken, kTokens) << "deadline " << round.longestDeadline << " broadcast " << round.broadcast;
    EXPECT_EQ(box.tokens, 0);
    EXPECT_EQ(box.earlyTimeouts, 0) << "deadline " << round.longestDeadline << " broadcast " << round.broadcast;
    vq_Condition_destroy(&box.condition);
    vq_Mutex_destroy(&box.mutex);
  }
}

struct SemaphoreUser {
  VQ_Semaphore* semaphore;
  unsigned seed;
  // For a poster this is the number of posts.
  int decrements;
};

void* takeFromSemaphore(void* arg) {
  SemaphoreUser* user = static_cast<SemaphoreUser*>(arg);
  RandomPause pause(user->seed);
  // Each pass takes exactly one count: a try that answers false has taken it, and in the other
  // cases the wait does.
  for (int i = 0; i < user->decrements; ++i) {
    // Half the time try first; "true" means nothing was taken.
    if (pause.below(2) == 0 || vq_Semaphore_trywait(user->semaphore)) vq_Semaphore_wait(user->semaphore);
    pause(50);
  }
  return nullptr;
}

void* postToSemaphore(void* arg) {
  SemaphoreUser* user = static_cast<SemaphoreUser*>(arg);
  RandomPause pause(user->seed);
  for (int i = 0; i < user->decrements; ++i) {
    vq_Semaphore_post(user->semaphore);
    pause(50);
  }
  return nullptr;
}

// Waits, tries and posts race while signals interrupt the waiters: each wait
// returns only with a count it took, so exactly the posted count is used up.
TEST_F(Thread, SemaphoreWaitsRacingPostsAndSignalsTakeExactlyWhatWasPosted) {
  constexpr int kTakers = 4;
  constexpr int kPosters = 2;
  constexpr int kDecrements = 300;
  VQ_Semaphore semaphore;
  vq_Semaphore_init(&semaphore, 0);
  std::vector<SemaphoreUser> takers, posters;
  for (int t = 0; t < kTakers; ++t) takers.push_back({&semaphore, static_cast<unsigned>(t + 1), kDecrements});
  // 4 takers times 300 make 1200 counts, so each of the 2 posters posts 600. With equal totals
  // every taker can finish and nothing is left.
  for (int p = 0; p < kPosters; ++p) posters.push_back({&semaphore, static_cast<unsigned>(p + 100), kTakers * kDecrements / kPosters});
  std::vector<VQ_ThreadHandle> takerThreads, posterThreads;
  for (SemaphoreUser& taker : takers) takerThreads.push_back(vq_createThread(takeFromSemaphore, &taker, false));
  SignalStorm storm(takerThreads);
  for (SemaphoreUser& poster : posters) posterThreads.push_back(vq_createThread(postToSemaphore, &poster, false));
  // Posters are not targets of the storm, so they can be joined while it runs. Once they are done,
  // the takers have all the counts they need.
  for (VQ_ThreadHandle thread : posterThreads) vq_joinThread(thread);
  storm.stop();
  for (VQ_ThreadHandle thread : takerThreads) vq_joinThread(thread);
  EXPECT_TRUE(vq_Semaphore_trywait(&semaphore)) << "a count was left over: some wait returned without taking one";
  vq_Semaphore_destroy(&semaphore);
}

// No fixture: the library must still be uninitialised in the child.
TEST(ThreadUninitialisedDeathTest, ThreadBeforeInitAbortsButMutexWorks) {
  // The re-executed child runs this test alone, so no fixture has initialised the library there.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The printed line proves that the mutex calls got through, and the pattern then demands the
  // library's message right after it. Semaphores and conditions, tried next, are refused at their
  // init.
  EXPECT_DEATH(
      {
        VQ_Mutex mutex;
        vq_Mutex_init(&mutex);
        vq_Mutex_lock(&mutex);
        vq_Mutex_unlock(&mutex);
        vq_Mutex_destroy(&mutex);
        fputs("mutex fine\n", stderr);
        vq_createThread(postTwice, nullptr, false);
      },
      "mutex fine\nC threading library used without first being initialised\n");
  EXPECT_DEATH(
      {
        VQ_Semaphore semaphore;
        vq_Semaphore_init(&semaphore, 0);
      },
      "C threading library used without first being initialised\n");
  EXPECT_DEATH(
      {
        VQ_Condition condition;
        vq_Condition_init(&condition);
      },
      "C threading library used without first being initialised\n");
}

// pthread_mutex_destroy returns its error instead of setting errno, so the reason shows up in the
// errcode line of the report.
void destroyLockedMutex() {
  VQ_Mutex mutex;
  vq_Mutex_init(&mutex);
  vq_Mutex_lock(&mutex);
  vq_Mutex_destroy(&mutex);
}

// The count starts at the largest value, so a single post goes over it and sem_post fails.
void overflowSemaphore() {
  VQ_Semaphore semaphore;
  vq_Semaphore_init(&semaphore, SEM_VALUE_MAX);
  vq_Semaphore_post(&semaphore);
}

TEST_F(ThreadDeathTest, FailedCallIsReportedAndEndsTheProcess) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer reports the destruction of a locked mutex itself and
  // ends the process before the library's own check can: the child that
  // shows the check starts afresh without that one report.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* options = std::getenv("TSAN_OPTIONS");
  const bool hadOptions = options != nullptr;
  // Copied into a string, because setenv may invalidate the pointer that getenv returned.
  const std::string kept = hadOptions ? options : "";
  setenv("TSAN_OPTIONS", (kept + " report_destroy_locked=0").c_str(), 1);
#endif
  // The errno line is matched loosely: a pthread call does not set errno, so its text there can be
  // anything.
  EXPECT_EXIT(destroyLockedMutex(), testing::KilledBySignal(SIGABRT),
              "Fatal error: System call pthread_mutex_destroy failed\n"
              "\\(strerror\\(errno\\)=[^\n]*\\)\n"
              "\\(strerror\\(errcode\\)=Device or resource busy\\)\n");
#if defined(__SANITIZE_THREAD__)
  // A variable that was unset must be unset again, not left empty, so later children start with
  // the same environment.
  if (hadOptions) {
    setenv("TSAN_OPTIONS", kept.c_str(), 1);
  } else {
    unsetenv("TSAN_OPTIONS");
  }
#endif
  // The semaphore calls report the -1 they return; errno holds the reason.
  EXPECT_EXIT(overflowSemaphore(), testing::KilledBySignal(SIGABRT),
              "Fatal error: System call sem_post failed\n"
              "\\(strerror\\(errno\\)=Value too large for defined data type\\)\n"
              "\\(strerror\\(errcode\\)=An unknown error \\(-1\\) occurred\\)\n");
}

// With no address space left for a stack, the thread cannot be created: that
// is an out-of-memory exit, not a thread id for a thread that does not exist.
void createThreadWithoutAddressSpace() {
  rlimit limit;
  getrlimit(RLIMIT_AS, &limit);
  // The first number in statm is the size of the process in pages, which is what the address-space
  // limit is measured against.
  FILE* status = fopen("/proc/self/statm", "r");
  unsigned long pages = 0;
  // Each ending has its own code: 3 for an unreadable size, 2 if vq_createThread returns, 1 for
  // the expected out-of-memory exit.
  if (fscanf(status, "%lu", &pages) != 1) exit(3);
  fclose(status);
  // The current size plus 1 MiB, so the process can go on but a larger stack cannot be mapped.
  // 5000 pages of 4096 bytes give 20480000 + 1048576 = 21528576.
  limit.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1 << 20);
  setrlimit(RLIMIT_AS, &limit);
  vq_createThread(postTwice, nullptr, false);
  exit(2);
}

TEST_F(ThreadDeathTest, ThreadCreationWithoutResourcesIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "sanitizers reserve their own address space and cannot run under a small limit";
#endif
  // Cleared before the child starts, so a value inherited from the environment cannot affect the
  // expected exit with code 1.
  unsetenv("VQ_ABORT_ON_OOM");
  EXPECT_EXIT(createThreadWithoutAddressSpace(), testing::ExitedWithCode(1),
              "Fatal error: System call pthread_create failed\n"
              "[^\n]*\n"
              "\\(strerror\\(errcode\\)=Resource temporarily unavailable\\)\n"
              "This process is out of memory\\.\\.\\. exiting\n");
}

}  // namespace
