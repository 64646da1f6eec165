// ZavuvivivuContext: the ROZ value of type "context": names one engine
// context by its id (0: the default value, no context), with the name it was
// made with and whether the context receives input ("isPublic").
//
//   ZavuvivivuContext* c = ZavuvivivuContextType::create(7, "worker", false, args);
//   Context::LiveRef live = c->getContextLive(current);    // made on first use (ContextAddress)
//
// Making a value reserves nothing in the engine: the engine context behind
// it is looked up, and made on first use, only when the value is used to
// reach it (getContextLive, for spawns, sends and enqueues).
//
// The value never changes after it is made (recovery of the persistent
// variant, PersistentContext, aside). It holds no other object values, so
// the object-model walks stop at it. Values are collected by their owner
// (allocated by themselves, on the owner's list).
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUCONTEXT_H
#define VQENGINE_TYPES_ZAVUVIVIVUCONTEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "execution/ContextAddress.h"
#include "types/ZavuvivivuObjectBaseGC.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuContext : public ZavuvivivuObjectBaseGC, public ContextAddress {
 public:
  // Use ZavuvivivuContextType::create.
  ZavuvivivuContext(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, uint64_t id, std::string name,
                    bool receivesInput);

  // The id, the name, the flag and getContextLive (empty for the default
  // value) are ContextAddress's.

  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  // Not the default value.
  bool isSet() override { return getContextId() != 0; }

 protected:
  // Recovery fills in a value made empty.
  void restore(uint64_t id, std::string name, bool receivesInput);
  // Counts the value once per pass, as bytes, under the type's name.
  void countOnce(memprofiler::ObjectCounter& counter, std::size_t bytes);
};

}  // namespace com::veloq::zavuvivivu

#endif
