/*
 * Builds a context value once its pending id arrives. The constructor wraps the id work so that it
 * yields a value slot, convert takes the id out of that slot, and finalize creates the value.
 * Being static, finalize also serves callers that have the id at once.
 */
#include "types/NewContextContinuation.h"

#include <utility>

#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The pending id work as work that yields a value slot holding the id.
ParentMethodContinuation::ValueContinuation* asValue(NewContextContinuation::IdContinuation* pendingId) {
  // The id is stored as a signed integer and convert reads it back as unsigned, so even an id
  // above the signed range keeps its bits.
  return Result<uint64_t>(pendingId)
      .then([](uint64_t id) { return Result<ZavuvivivuValue>(ZavuvivivuValue::fromInt(static_cast<int64_t>(id))); })
      .continuation();
}

}  // namespace

NewContextContinuation::NewContextContinuation(IdContinuation* pendingId, std::string name, bool receivesInput,
                                               const CorrObjBaseConstructorArgs& args)
    : ParentMethodContinuation(asValue(pendingId), kLabel),
      name_(std::move(name)),
      receivesInput_(receivesInput),
      args_(args) {}

ZavuvivivuValue NewContextContinuation::finalize(uint64_t id, const std::string& name, bool receivesInput,
                                                 const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuValue::fromObject(ZavuvivivuContextType::create(id, name, receivesInput, args));
}

NewContextContinuation::Result NewContextContinuation::convert(InnerResult& done) {
  return finalize(done.value().u, name_, receivesInput_, args_);
}

}  // namespace com::veloq::zavuvivivu
