// TypeDeletionMode: when a type that nothing uses any more goes. Normally
// the name store's asynchronous deleter removes it later, and a monitor
// that still runs instances is left to its own deletion. Two states of the
// layers above make the deletion happen at once instead, and the type layer
// reads them here without naming those layers:
//  - a host that runs no monitors (the tool-facing analysis service) marks
//    the process for good as it first starts: unused types are deleted at
//    once, and the monitors that depend on a deleted type go with it;
//  - while a compilation logs what it adds to the name store (it holds the
//    name store's change locks meanwhile), unused types are deleted at once.
// It also tells the deleted objects whether a refused compilation is being
// undone, which never announced them.
//
// Thread safety: atomics, read and written from any thread; the undoing
// state is the calling thread's own.
#ifndef VQENGINE_TYPES_TYPEDELETIONMODE_H
#define VQENGINE_TYPES_TYPEDELETIONMODE_H

#include <atomic>

namespace com::veloq::zavuvivivu {

class TypeDeletionMode {
 public:
  // Whether a host that runs no monitors was ever started in this process;
  // never turns false again.
  static bool noMonitorsRun() { return noMonitorsRun_.load(std::memory_order_acquire); }
  static void markNoMonitorsRun() { noMonitorsRun_.store(true, std::memory_order_release); }

  // Whether any compilation's name-store log lives. A count, not a flag:
  // logs made while another lives (under locks a caller already holds) must
  // not end it early.
  static bool namesLogged() { return namesLogged_.load(std::memory_order_acquire) > 0; }
  static void logOpened() { namesLogged_.fetch_add(1, std::memory_order_acq_rel); }
  static void logClosed() { namesLogged_.fetch_sub(1, std::memory_order_acq_rel); }

  // While this thread undoes what a refused compilation made: those types
  // and monitors were never added, so their deletion announces no removal.
  static bool undoingRefused() { return undoingRefused_ > 0; }
  class UndoingRefused {
   public:
    UndoingRefused() { ++undoingRefused_; }
    ~UndoingRefused() { --undoingRefused_; }
    UndoingRefused(const UndoingRefused&) = delete;
    UndoingRefused& operator=(const UndoingRefused&) = delete;
  };

 private:
  // Defined in the library: a program built with hidden visibility would
  // otherwise read a copy of its own.
  static std::atomic<bool> noMonitorsRun_;
  static std::atomic<int> namesLogged_;
  static thread_local int undoingRefused_;
};

}  // namespace com::veloq::zavuvivivu

#endif
