// BreakpointRegistry: the debugger's list of breakpoints. For each one it
// keeps where it is (owner type, action, source file and file hash, line and
// the position of the patched instruction in the action's code), whether it
// is one-shot, and its id. It is a passive store: the debugger patches
// BREAK / BREAKONCE into the code and keeps the id beside the instruction;
// the registry serves listings, replaces a breakpoint set again at the same
// place, and hands back what is needed to restore the code when a
// breakpoint is removed by id. An action that dies removes the breakpoints
// still patched into its code.
//
// The process has one registry, made and owned by the debugger synchroniser
// (globalthreadsynch->breakpoints).
//
// Ids start at 1 and grow by one with every addBreak, also when the new
// breakpoint replaces an old one; an id is never given twice.
//
// Thread safety: every operation holds the "Breakpoint Registry" mutex for
// its whole duration; the removeBreakLocked forms expect the caller to hold
// it. A BreakpointIterator is a private copy, used without a lock on any
// thread.
#ifndef VQENGINE_EXECUTION_BREAKPOINTREGISTRY_H
#define VQENGINE_EXECUTION_BREAKPOINTREGISTRY_H

#include <cstdint>

#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuAction;

// One breakpoint, a link of the registry's list (newest first). Strings are
// owned copies of exactly their length (null stays null); a failed
// allocation ends the process (vq_outOfMemory).
struct breakpoint {
  breakpoint(ZavuvivivuAction* action, const char* owner, const char* filename, const char* filehash,
             const char* actionName, unsigned line, unsigned id, bool once, unsigned long codeOffset,
             breakpoint* next);
  // Copies every field and string; next is null.
  breakpoint(const breakpoint& other);
  breakpoint& operator=(const breakpoint&) = delete;
  ~breakpoint();

  ZavuvivivuAction* action;  // not owned
  char* owner;
  char* filename;
  char* filehash;
  char* actionName;
  uint32_t line;
  uint32_t id;
  bool once;
  // Position of the patched instruction; all ones for the action as a whole.
  unsigned long codeOffset;
  breakpoint* next;
};

// A snapshot of selected breakpoints, in list order. Owns its copy.
class BreakpointIterator {
 public:
  ~BreakpointIterator();
  BreakpointIterator(const BreakpointIterator&) = delete;
  BreakpointIterator& operator=(const BreakpointIterator&) = delete;

  // Whether the current position holds a breakpoint.
  bool valid() const { return current_ != nullptr; }
  void next() { current_ = current_->next; }

  // Of the current breakpoint; require valid(). Strings may be null.
  const char* getOwner() const { return current_->owner; }
  // The action's name.
  const char* getAction() const { return current_->actionName; }
  const char* getFilename() const { return current_->filename; }
  const char* getFilehash() const { return current_->filehash; }
  uint32_t getLine() const { return current_->line; }
  uint32_t getId() const { return current_->id; }
  bool once() const { return current_->once; }

 private:
  friend class BreakpointRegistry;
  // Takes ownership of the list from head.
  explicit BreakpointIterator(breakpoint* head) : head_(head), current_(head) {}

  breakpoint* head_;
  breakpoint* current_;
};

class BreakpointRegistry {
 public:
  BreakpointRegistry();
  ~BreakpointRegistry();
  BreakpointRegistry(const BreakpointRegistry&) = delete;
  BreakpointRegistry& operator=(const BreakpointRegistry&) = delete;

  // Removes the breakpoints at the same place (both filename and owner
  // given: same owner, action name, file name, line and action; only owner:
  // same owner, action name, line and action; only filename: same file
  // name, line and action), then adds a new one with the next id at the
  // head and returns that id. owner and actionName come together or not
  // at all.
  uint32_t addBreak(const char* filename, const char* filehash, const char* owner, const char* actionName,
                    unsigned line, ZavuvivivuAction* action, bool once, unsigned long codeOffset);

  // Removes every breakpoint whose owner and action name are set and equal
  // to these, with equal line and action.
  void removeBreak(const char* owner, const char* actionName, unsigned line, ZavuvivivuAction* action);
  // Removes every breakpoint whose file name is set and equal to filename,
  // with equal line and action.
  void removeBreak(const char* filename, unsigned line, ZavuvivivuAction* action);
  // Removes every breakpoint with that id. True when one went; the
  // out-parameters then hold its action, code offset and line (untouched
  // on false).
  bool removeBreak(unsigned id, ZavuvivivuAction*& action, unsigned long& codeOffset, unsigned& line);
  bool removeBreak(unsigned id);

  // The same, for a caller that holds the mutex.
  void removeBreakLocked(const char* owner, const char* actionName, unsigned line, ZavuvivivuAction* action);
  void removeBreakLocked(const char* filename, unsigned line, ZavuvivivuAction* action);
  bool removeBreakLocked(unsigned id, ZavuvivivuAction*& action, unsigned long& codeOffset, unsigned& line);
  bool removeBreakLocked(unsigned id);

  // A new snapshot (owned by the caller) of the whole list, newest first.
  BreakpointIterator* getBreakpoints();
  // A new snapshot of the first breakpoint with that id, or of nothing.
  BreakpointIterator* getBreakpoint(unsigned id);

  com::veloq::Mutex mutex{"Breakpoint Registry"};

 private:
  // Unlinks and frees every breakpoint for which matches(bp) holds, keeping
  // the others' order; each is shown to removed(bp) before it is freed.
  // Whether any went.
  template <typename Match, typename Removed>
  bool removeMatching(Match matches, Removed removed);

  // Breakpoints ever added, which is also the last id given.
  uint32_t count_ = 0;
  breakpoint* head_ = nullptr;
};

}  // namespace com::veloq::zavuvivivu

#endif
