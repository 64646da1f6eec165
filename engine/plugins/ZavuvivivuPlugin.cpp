/*
 * Adds no state to the object base: copying a value allocates another over the same type pointer,
 * and the downcast of that pointer holds because the constructor accepts no other kind of type.
 */
#include "plugins/ZavuvivivuPlugin.h"

#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/ObjectCounter.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuPlugin::ZavuvivivuPlugin(ZavuvivivuPluginType* type, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuObjectBaseGC(type, args, true) {}

ZavuvivivuPluginType* ZavuvivivuPlugin::getPluginType() const {
  return static_cast<ZavuvivivuPluginType*>(getType());
}

ZavuvivivuObjectBase* ZavuvivivuPlugin::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  return new ZavuvivivuPlugin(getPluginType(), args);
}

void ZavuvivivuPlugin::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // A non-zero index marks a value already counted, so reaching it by a second path adds nothing.
  if (getIndex() != 0) return;
  setIndex(1);
  counter.addObject(getType()->getFullName(), sizeof(*this));
}

}  // namespace com::veloq::zavuvivivu
