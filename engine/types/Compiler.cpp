/*
 * Keeps the static placeholders, which start out null, and the lifetime of a name-store log. The
 * constructor takes the optional lock before it raises the live count; the destructor undoes both
 * in reverse.
 */
#include "types/Compiler.h"

#include "execution/Context.h"
#include "types/NamedObject.h"

namespace com::veloq::zavuvivivu {

NamedObject* Compiler::errorType = nullptr;
NamedObject* Compiler::errorAggregateFamily = nullptr;
ZavuvivivuMember* Compiler::errorMember = nullptr;
ZavuvivivuAction* Compiler::errorAction = nullptr;
EPLAnnotationType* Compiler::errorAnno = nullptr;
std::atomic<int> Compiler::NameStoreLog::liveCount_{0};

Compiler::NameStoreLog::NameStoreLog(bool lock) {
  if (lock) locker_ = std::make_unique<NameStore::Locker>();
  liveCount_.fetch_add(1);
}

Compiler::NameStoreLog::~NameStoreLog() {
  {
    // Taken only when the log holds no lock of its own, so the deletions run locked either way.
    // The live count drops last, so live() stays true while the dummies go.
    std::unique_ptr<NameStore::Locker> ownLocks;
    if (!locker_) ownLocks = std::make_unique<NameStore::Locker>();
    // An emptied package name space goes with its last dummy.
    for (auto it = dummies_.first(); it.valid(); it.next()) delete it.item();
  }
  locker_.reset();
  liveCount_.fetch_sub(1);
}

uint64_t MonCompiler::getCompileTimeObjId() { return Context::nextObjId.fetch_add(1); }

}  // namespace com::veloq::zavuvivivu
