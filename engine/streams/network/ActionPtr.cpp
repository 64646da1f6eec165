/*
 * Reads the type behind a handle here, because the header only forward-declares the callable.
 */
#include "streams/network/ActionPtr.h"

#include "types/ZavuvivivuDynamicCallable.h"

namespace com::veloq::zavuvivivu::esq {

ZavuvivivuType* ActionPtr::type() const { return action_ != nullptr ? action_->getType() : nullptr; }

}  // namespace com::veloq::zavuvivivu::esq
