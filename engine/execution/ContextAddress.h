// ContextAddress: names one engine context by its id (0: none), with the
// name and the input flag ("isPublic") it is made with on first use. It is
// the part of a ROZ context value (types/ZavuvivivuContext derives from it)
// that spawning to a context reads, so the scheduler names no ROZ value.
//
//   Context::LiveRef live = address.getContextLive(current);   // made on first use
//
// Thread safety: never changes once made (a recovered value's restore
// aside); read by its owner's thread.
#ifndef VQENGINE_EXECUTION_CONTEXTADDRESS_H
#define VQENGINE_EXECUTION_CONTEXTADDRESS_H

#include <cstdint>
#include <string>
#include <utility>

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

class ContextAddress {
 public:
  ContextAddress(uint64_t id, std::string name, bool receivesInput)
      : id_(id), name_(std::move(name)), receivesInput_(receivesInput) {}

  uint64_t getContextId() const { return id_; }
  const std::string& getName() const { return name_; }
  bool receivesInput() const { return receivesInput_; }

  // A live reference to the engine context of this id, made under
  // requester with this name and flag when there is none yet; empty for
  // id 0.
  Context::LiveRef getContextLive(Context* requester) const {
    if (id_ == 0) return Context::LiveRef();
    return Context::getContextByIdLive(id_, requester, name_.c_str(), receivesInput_);
  }

 private:
  uint64_t id_;
  std::string name_;
  bool receivesInput_;
};

}  // namespace com::veloq::zavuvivivu

#endif
