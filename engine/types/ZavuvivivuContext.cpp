/*
 * Builds context values, copies them through the type's create, refills ones made empty for
 * recovery and counts their memory once per walk.
 */
#include "types/ZavuvivivuContext.h"

#include <utility>

#include "runtime/ObjectCounter.h"
#include "types/ZavuvivivuContextType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuContext::ZavuvivivuContext(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, uint64_t id,
                                     std::string name, bool receivesInput)
    : ZavuvivivuObjectBaseGC(type, args, true), ContextAddress(id, std::move(name), receivesInput) {}

ZavuvivivuObjectBase* ZavuvivivuContext::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuContextType::create(this, args);
}

void ZavuvivivuContext::restore(uint64_t id, std::string name, bool receivesInput) {
  // Assigns only the address part, so the object keeps its type and owner.
  static_cast<ContextAddress&>(*this) = ContextAddress(id, std::move(name), receivesInput);
}

void ZavuvivivuContext::estimateSizeCount(memprofiler::ObjectCounter& counter) { countOnce(counter, sizeof(*this)); }

void ZavuvivivuContext::countOnce(memprofiler::ObjectCounter& counter, std::size_t bytes) {
  // A nonzero index marks the value as already counted, so a second reference adds nothing; the
  // index must be 0 before a walk.
  if (getIndex() != 0) return;
  setIndex(1);
  counter.addObject(getType()->getFullName(), bytes);
}

}  // namespace com::veloq::zavuvivivu
