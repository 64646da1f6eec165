// The compiler's hooks into the name store, as far as the type system needs
// them before the compiler itself exists.
//
// Compiler::errorType ("unknown type", made by the type module's static
// initialisation) and Compiler::errorAggregateFamily (null until the
// aggregate layer makes it) are the compiler's error placeholders; they are
// never visible to name lookups. Compiler::NameStoreLog is one compilation's
// log of name-store changes: while one lives, live() is true (unused types
// are then deleted at once); it may hold a NameStore::Locker for the
// compilation, and
// it owns the dummies that NameSpace::findOrMakeChildNS puts into package
// name spaces, deleting them (under the change locks) when it is destroyed.
//
// Thread safety: live() may be called from any thread; one log belongs to one
// compilation thread.
#ifndef VQENGINE_TYPES_COMPILER_H
#define VQENGINE_TYPES_COMPILER_H

#include <atomic>
#include <memory>

#include "types/NameStore.h"
#include "vqtl/List.h"

namespace com::veloq::zavuvivivu {

class EPLAnnotationType;
class NamedObject;
class ZavuvivivuAction;
class ZavuvivivuMember;

class Compiler {
 public:
  static NamedObject* errorType;
  static NamedObject* errorAggregateFamily;
  // The member, action and annotation type that stand in for ones the
  // compiler could not resolve ("<error>", "<error>", "unknown annotation"),
  // made by the type module's static initialisation.
  static ZavuvivivuMember* errorMember;
  static ZavuvivivuAction* errorAction;
  static EPLAnnotationType* errorAnno;

  class NameStoreLog {
   public:
    // lock: hold the change locks for the log's whole life.
    explicit NameStoreLog(bool lock);
    // Deletes the dummies (taking the change locks unless held already).
    ~NameStoreLog();
    NameStoreLog(const NameStoreLog&) = delete;
    NameStoreLog& operator=(const NameStoreLog&) = delete;

    // The list that NameSpace::findOrMakeChildNS fills.
    vqtl::List<NamedObject*>& dummies() { return dummies_; }

    // Whether any compilation is recording its name-store changes.
    static bool live() { return liveCount_.load(std::memory_order_acquire) > 0; }

   private:
    std::unique_ptr<NameStore::Locker> locker_;
    vqtl::List<NamedObject*> dummies_;
    static std::atomic<int> liveCount_;
  };
};

// The compiler's engine-wide object ids.
class MonCompiler {
 public:
  // The next value of Context::nextObjId.
  static uint64_t getCompileTimeObjId();
};

}  // namespace com::veloq::zavuvivivu

#endif
