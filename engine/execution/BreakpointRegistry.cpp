/*
 * Keeps breakpoints in a singly linked list, newest first, guarded by the registry's mutex. The
 * public removals take that mutex and forward to the removeBreakLocked forms, which all run
 * through removeMatching with a different test. addBreak uses the same path to drop an older entry
 * before it pushes the new one. Listings copy nodes under the mutex and hand the copies to a
 * BreakpointIterator, so a later removal does not touch a snapshot.
 */
#include "execution/BreakpointRegistry.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

namespace {

// An owned copy of text in storage of exactly its length; null stays null.
char* copyString(const char* text) {
  if (text == nullptr) return nullptr;
  // The extra byte is for the terminating NUL, which memcpy copies along: "abc" takes 4 bytes.
  size_t size = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy == nullptr) vq_outOfMemory();
  std::memcpy(copy, text, size);
  return copy;
}

// Set and byte-for-byte equal to wanted; a null wanted matches nothing.
bool sameText(const char* held, const char* wanted) {
  return held != nullptr && wanted != nullptr && std::strcmp(held, wanted) == 0;
}

void freeList(breakpoint* head) {
  while (head != nullptr) {
    // Read before the delete, because the node's memory is gone afterwards.
    breakpoint* next = head->next;
    delete head;
    head = next;
  }
}

}  // namespace

// --- breakpoint ---

breakpoint::breakpoint(ZavuvivivuAction* action_, const char* owner_, const char* filename_, const char* filehash_,
                       const char* actionName_, unsigned line_, unsigned id_, bool once_, unsigned long codeOffset_,
                       breakpoint* next_)
    : action(action_),
      owner(copyString(owner_)),
      filename(copyString(filename_)),
      filehash(copyString(filehash_)),
      actionName(copyString(actionName_)),
      line(line_),
      id(id_),
      once(once_),
      codeOffset(codeOffset_),
      next(next_) {}

// Goes through the main constructor so that each string is duplicated again; with shared pointers
// both destructors would free the same storage.
breakpoint::breakpoint(const breakpoint& other)
    : breakpoint(other.action, other.owner, other.filename, other.filehash, other.actionName, other.line, other.id,
                 other.once, other.codeOffset, nullptr) {}

// Leaves next alone: deleting one unlinked breakpoint must not take its followers with it, and
// whole lists go through freeList.
breakpoint::~breakpoint() {
  std::free(owner);
  std::free(filename);
  std::free(filehash);
  std::free(actionName);
}

// --- BreakpointIterator ---

BreakpointIterator::~BreakpointIterator() { freeList(head_); }

// --- BreakpointRegistry ---

BreakpointRegistry::BreakpointRegistry() = default;

BreakpointRegistry::~BreakpointRegistry() { freeList(head_); }

uint32_t BreakpointRegistry::addBreak(const char* filename, const char* filehash, const char* owner,
                                      const char* actionName, unsigned line, ZavuvivivuAction* action, bool once,
                                      unsigned long codeOffset) {
  // Held from the removal to the insertion, so no listing can see the place without its
  // breakpoint.
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  // A breakpoint set again at the same place replaces the old one.
  if (filename != nullptr && owner != nullptr) {
    // filehash, once and codeOffset take no part in the match, so setting a breakpoint again with
    // a different value there still replaces the old entry.
    removeMatching(
        [&](const breakpoint* bp) {
          return sameText(bp->owner, owner) && sameText(bp->actionName, actionName) &&
                 sameText(bp->filename, filename) && bp->line == line && bp->action == action;
        },
        [](const breakpoint*) {});
  } else if (owner != nullptr) {
    // The filename is not compared here, so an entry stored with a filename is replaced too when
    // owner, action name, line and action agree.
    removeBreakLocked(owner, actionName, line, action);
  } else if (filename != nullptr) {
    removeBreakLocked(filename, line, action);
  }
  uint32_t id = ++count_;
  head_ = new breakpoint(action, owner, filename, filehash, actionName, line, id, once, codeOffset, head_);
  return id;
}

// Takes no lock itself, so the caller must hold the mutex. The walk goes on after a match, so
// duplicates all go.
template <typename Match, typename Removed>
bool BreakpointRegistry::removeMatching(Match matches, Removed removed) {
  bool any = false;
  // link points at the pointer that leads to the current node, first head_ and later some node's
  // next, so removing the first entry needs no special case. With ids 3, 2, 1 in the list and a
  // match on 2, the next of 3 is set to 1 and link stays put, so 1 is tested next.
  breakpoint** link = &head_;
  while (*link != nullptr) {
    breakpoint* bp = *link;
    if (matches(bp)) {
      *link = bp->next;
      // bp is already unlinked but still allocated; the callback must copy what it needs and keep
      // neither the pointer nor the strings.
      removed(bp);
      delete bp;
      any = true;
    } else {
      link = &bp->next;
    }
  }
  return any;
}

void BreakpointRegistry::removeBreakLocked(const char* owner, const char* actionName, unsigned line,
                                           ZavuvivivuAction* action) {
  removeMatching(
      [&](const breakpoint* bp) {
        return sameText(bp->owner, owner) && sameText(bp->actionName, actionName) && bp->line == line &&
               bp->action == action;
      },
      [](const breakpoint*) {});
}

void BreakpointRegistry::removeBreakLocked(const char* filename, unsigned line, ZavuvivivuAction* action) {
  removeMatching(
      [&](const breakpoint* bp) { return sameText(bp->filename, filename) && bp->line == line && bp->action == action; },
      [](const breakpoint*) {});
}

bool BreakpointRegistry::removeBreakLocked(unsigned id, ZavuvivivuAction*& action, unsigned long& codeOffset,
                                           unsigned& line) {
  return removeMatching([id](const breakpoint* bp) { return bp->id == id; },
                        [&](const breakpoint* bp) {
                          action = bp->action;
                          codeOffset = bp->codeOffset;
                          line = bp->line;
                        });
}

bool BreakpointRegistry::removeBreakLocked(unsigned id) {
  return removeMatching([id](const breakpoint* bp) { return bp->id == id; }, [](const breakpoint*) {});
}

void BreakpointRegistry::removeBreak(const char* owner, const char* actionName, unsigned line,
                                     ZavuvivivuAction* action) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  removeBreakLocked(owner, actionName, line, action);
}

void BreakpointRegistry::removeBreak(const char* filename, unsigned line, ZavuvivivuAction* action) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  removeBreakLocked(filename, line, action);
}

bool BreakpointRegistry::removeBreak(unsigned id, ZavuvivivuAction*& action, unsigned long& codeOffset,
                                     unsigned& line) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  return removeBreakLocked(id, action, codeOffset, line);
}

bool BreakpointRegistry::removeBreak(unsigned id) {
  std::lock_guard<com::veloq::Mutex> lock(mutex);
  return removeBreakLocked(id);
}

BreakpointIterator* BreakpointRegistry::getBreakpoints() {
  breakpoint* copy = nullptr;
  // tail points at the pointer to fill next, so copies are appended and the order survives;
  // pushing at the head would reverse it.
  breakpoint** tail = &copy;
  {
    // Needed for the whole walk, since a concurrent removal could free the node being copied.
    std::lock_guard<com::veloq::Mutex> lock(mutex);
    for (const breakpoint* bp = head_; bp != nullptr; bp = bp->next) {
      *tail = new breakpoint(*bp);
      tail = &(*tail)->next;
    }
  }
  return new BreakpointIterator(copy);
}

BreakpointIterator* BreakpointRegistry::getBreakpoint(unsigned id) {
  breakpoint* copy = nullptr;
  {
    std::lock_guard<com::veloq::Mutex> lock(mutex);
    for (const breakpoint* bp = head_; bp != nullptr; bp = bp->next) {
      if (bp->id == id) {
        copy = new breakpoint(*bp);
        break;
      }
    }
  }
  // An unknown id leaves copy null: the caller still gets an iterator to delete, whose valid() is
  // false from the start.
  return new BreakpointIterator(copy);
}

}  // namespace com::veloq::zavuvivivu
