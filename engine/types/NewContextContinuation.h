// NewContextContinuation: what context(name) answers when the engine could
// not hand out the next context id at once. It resumes the pending id work
// (the inner continuation; a replacement takes its place) and, once the id
// is there, makes the context value with the name, flag and construction
// arguments it kept. Its text is "NewContextContinuation(" inner ")".
//
//   Result<uint64_t> id = Context::getNextContextId(context);
//   if (!id.isDone()) return {new NewContextContinuation(id.continuation(), name, flag, args), {}};
//   return {nullptr, NewContextContinuation::finalize(id.value(), name, flag, args)};
//
// Ownership follows Continuation.h (see ParentMethodContinuation.h): it owns
// the pending id work.
//
// Thread safety: resumed by the thread that runs the calling instance's
// context.
#ifndef VQENGINE_TYPES_NEWCONTEXTCONTINUATION_H
#define VQENGINE_TYPES_NEWCONTEXTCONTINUATION_H

#include <cstdint>
#include <string>

#include "execution/CorrObjBaseConstructorArgs.h"
#include "types/ParentMethodContinuation.h"

namespace com::veloq::zavuvivivu {

class NewContextContinuation : public ParentMethodContinuation {
 public:
  static constexpr const char* kLabel = "NewContextContinuation";
  using IdContinuation = Continuation<uint64_t, void>;

  // pendingId (owned) yields the context id.
  NewContextContinuation(IdContinuation* pendingId, std::string name, bool receivesInput,
                         const CorrObjBaseConstructorArgs& args);

  // The new value (ZavuvivivuContextType::create) as a method's value.
  static ZavuvivivuValue finalize(uint64_t id, const std::string& name, bool receivesInput,
                                  const CorrObjBaseConstructorArgs& args);

 protected:
  // Makes the value from the id the inner work produced.
  Result convert(InnerResult& done) override;

 private:
  std::string name_;
  bool receivesInput_;
  CorrObjBaseConstructorArgs args_;
};

}  // namespace com::veloq::zavuvivivu

#endif
