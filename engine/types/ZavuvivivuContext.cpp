#include "types/ZavuvivivuContext.h"

#include <utility>

#include "runtime/ObjectCounter.h"
#include "types/ZavuvivivuContextType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuContext::ZavuvivivuContext(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, uint64_t id,
                                     std::string name, bool receivesInput)
    : ZavuvivivuObjectBaseGC(type, args, true), id_(id), name_(std::move(name)), receivesInput_(receivesInput) {}

Context::LiveRef ZavuvivivuContext::getContextLive(Context* requester) const {
  if (id_ == 0) return Context::LiveRef();
  return Context::getContextByIdLive(id_, requester, name_.c_str(), receivesInput_);
}

ZavuvivivuObjectBase* ZavuvivivuContext::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuContextType::create(this, args);
}

void ZavuvivivuContext::restore(uint64_t id, std::string name, bool receivesInput) {
  id_ = id;
  name_ = std::move(name);
  receivesInput_ = receivesInput;
}

void ZavuvivivuContext::estimateSizeCount(memprofiler::ObjectCounter& counter) { countOnce(counter, sizeof(*this)); }

void ZavuvivivuContext::countOnce(memprofiler::ObjectCounter& counter, std::size_t bytes) {
  if (getIndex() != 0) return;
  setIndex(1);
  counter.addObject(getType()->getFullName(), bytes);
}

}  // namespace com::veloq::zavuvivivu
