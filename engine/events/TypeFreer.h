// TypeFreer: the job that makes every context forget the listener tables of
// a removed event type, and then hands the type's id back for reuse.
//
// A removed ZavuvivivuEventType makes one TypeFreer (execution count 1) and
// injects it into every context (Context::injectToAll, which raises the
// count by the number of further contexts). Each context runs it once:
// execute frees that context's matcher for the id (Context::freeMatcher)
// and drops its count. The last count to go destroys the job, and the
// destructor returns the id (ZavuvivivuEventType::releaseTypeId), so an id
// is reused only after every context has dropped its tables for the old
// type. With no context the id returns at once.
//
// Text: "TypeFreer(<id>)".
//
// Thread safety: the execution count is atomic; each context runs execute on
// its own thread; releaseTypeId takes usedTypeIdsMutex.
#ifndef VQENGINE_EVENTS_TYPEFREER_H
#define VQENGINE_EVENTS_TYPEFREER_H

#include <cstdint>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class TypeFreer final : public NotPersistentDistExecutor {
 public:
  explicit TypeFreer(uint32_t typeId) : typeId_(typeId) {}
  // Returns the id: this was the last reference.
  ~TypeFreer() override;

  // Frees context's matcher for the id and drops this context's count.
  ExecResult execute(Context* context) override;
  void toString(StringBuffer& out) override;

  uint32_t getTypeId() const { return typeId_; }

 private:
  uint32_t typeId_;
};

}  // namespace com::veloq::zavuvivivu

#endif
