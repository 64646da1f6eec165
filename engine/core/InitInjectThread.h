// InitInjectThread: the thread that injects the configured initialisation
// list, file by file, once the engine has started. It runs concurrently
// with the rest of the server's start-up; injections that clients send
// meanwhile interleave with its files.
//
//   auto thread = new InitInjectThread(std::move(list), "utf8");  // may throw
//   ...                                                      // engine starts
//   thread->haveRecoveredState();   // recovered state: what it holds is dropped
//   thread->recordProgress();       // before the first snapshot
//   thread->start();
//   thread->cutShort();             // a stop begins: no more of the list
//   thread->stop();                 // at release: joins
//
// The thread reaper joins the thread once its list is done; stop() joins it
// only when it still runs then.
//
// The list holds file names (strings); the first failing entry (an
// injection failure, an unreadable file, an entry that is not a string)
// ends the list and asks the environment to shut the process down with
// exit code 1. A list that has run to its end (or had nothing to run: it
// was empty, or the recovered state holds it) is told to the environment
// (initializationListRead), once, after the last file's work has left the
// queues; a list cut short by a failure or a stop is not.
//
// A stop cuts the list short (cutShort) at once between files and while
// an entry that is a FIFO waits for its input; an event file ends at its
// next wait (for its input, or of its own pacing), and a code file read
// when the stop came is not injected. The thread logs at INFO the entry it
// cut, and nothing more of the list is injected.
//
// With persistence enabled the store records how far the list has got:
// "InitializationListInjected" (integer), the number of entries whose work
// a snapshot may hold, and "InitializationListFinished" (boolean), set once
// every entry has run. Code counts from the moment its injection has
// queued its work, under ZavuvivivuImplementation::timeTickLock, which
// every snapshot takes too: a snapshot holds the code and its count
// together or neither. An event file counts once it starts sending, so a
// kill in the middle of one loses the rest of it rather than sending its
// start twice. A restart after a kill therefore injects the entries the
// store does not hold, and none it does; only a finished list, or a store
// that records no progress (written by an engine that kept none), discards
// the whole list.
//
// Thread safety: the thread's own mutex guards the list, the next entry and
// the current file, and is held only while they are read or changed, never
// while a file is injected; logStatus, flush, haveRecoveredState and
// recordProgress may be called from any thread; noteQueued on the thread
// that injects.
#ifndef VQENGINE_CORE_INITINJECTTHREAD_H
#define VQENGINE_CORE_INITINJECTTHREAD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "connectivity/list_t.h"
#include "threads/Thread.h"

namespace com::veloq::zavuvivivu {

class InitInjectThread : public Thread {
 public:
  using list_t = com::tarnwell::connectivity10_11_1::list_t;

  // Takes list over (an empty list for none). encoding, compared without
  // regard to case: empty or "Local" selects the local encoding, "UTF8" or
  // "UTF-8" selects UTF-8; anything else throws std::runtime_error
  // "Configuration error: invalid encoding specified: '<encoding>' must be
  // 'UTF8' or 'Local'". Not started.
  InitInjectThread(list_t list, const std::string& encoding);
  ~InitInjectThread() override;

  // The encoding handed to the inject path: "" (local) or "UTF-8".
  const std::string& encoding() const { return encoding_; }
  // Whether entries are still waiting (not yet run nor discarded).
  bool hasPendingEntries();

  // INFO "Currently initializing the zavuvivivu with <file>" while a file
  // is being injected; nothing otherwise.
  void logStatus();
  // Returns once the list has been run or discarded, polling every 100 ms.
  void flush();
  // State was recovered. When the store records a list under way, the
  // entries it holds are skipped, with the INFO line "Recovered application
  // state holds <n> of the <size> files of zavuvivivu/initialization list,
  // so injecting the rest."; otherwise a waiting list is discarded, with
  // the INFO line "Recovered application state, so ignoring
  // zavuvivivu/initialization list.".
  void haveRecoveredState();
  // Queues for the next snapshot the store's record of the list: the
  // entries injected so far, and whether none is left.
  void recordProgress();
  // Called by the inject paths once an injection has queued code (holding
  // timeTickLock) or is about to send events: on this thread, the entry
  // being injected then counts as injected. Elsewhere it does nothing.
  static void noteQueued();

  // The stop has begun: the list ends at once, at the entry it has got to
  // (whose input may still be to come). Any thread; idempotent.
  void cutShort();

  void* run() override;

  // The names of the store's record of the list.
  static constexpr const char* kInjectedGlobal = "InitializationListInjected";
  static constexpr const char* kFinishedGlobal = "InitializationListFinished";

 private:
  // Drops the list; the caller holds the thread's mutex.
  void discardLocked();
  // Queues "InitializationListInjected" = count.
  static void recordInjected(uint64_t count);
  // Queues "InitializationListFinished" = finished.
  static void recordFinished(bool finished);
  // Injects file, without the thread's mutex; a FIFO is read so that
  // cutShort ends the wait for its input.
  void injectEntry(const std::string& file);
  // The INFO line of a list cut short at entry next_. The caller holds
  // the thread's mutex.
  void logCutLocked();

  std::unique_ptr<list_t> list_;
  // The index of the entry being injected, or of the next one.
  size_t next_ = 0;
  std::string encoding_;
  std::string currentFile_;
  // Set by cutShort, under the thread's mutex.
  bool cut_ = false;
  // The pipe whose write end cutShort writes to wake awaitInput.
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
};

}  // namespace com::veloq::zavuvivivu

#endif
