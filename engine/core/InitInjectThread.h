// InitInjectThread: the thread that injects the configured initialisation
// list, file by file, once the engine has started. It runs concurrently
// with the rest of the server's start-up; injections that clients send
// meanwhile interleave with its files.
//
//   auto thread = new InitInjectThread(std::move(list), "utf8");  // may throw
//   ...                                                      // engine starts
//   thread->haveRecoveredState();   // recovered state: the list is dropped
//   thread->start();
//   thread->stop();                 // at release: stops between files
//
// The list holds file names (strings); the first failing entry (an
// injection failure, an unreadable file, an entry that is not a string)
// ends the list and asks the environment to shut the process down with
// exit code 1.
//
// Thread safety: the thread's own mutex guards the list and the current
// file, and is held only while they are read or changed, never while a
// file is injected; logStatus, flush and haveRecoveredState may be called
// from any thread.
#ifndef VQENGINE_CORE_INITINJECTTHREAD_H
#define VQENGINE_CORE_INITINJECTTHREAD_H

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
  // State was recovered: a waiting list is discarded (with an INFO line).
  void haveRecoveredState();

  void* run() override;

 private:
  // Drops the list; the caller holds the thread's mutex.
  void discardLocked();

  std::unique_ptr<list_t> list_;
  std::string encoding_;
  std::string currentFile_;
};

}  // namespace com::veloq::zavuvivivu

#endif
