// ConstantTableDeleter: the job that frees every context's copy of the
// constant table of a deleted type dependent, on each context's own thread.
//
// It is injected into every context (Context::injectToAll) with an execution
// count of 1, which the injection raises to the number of contexts; each run
// frees that context's copy and drops one count, and the last drop deletes
// the job.
//
// Thread safety: execute runs on the context's thread; the count is atomic.
#ifndef VQENGINE_TYPES_CONSTANTTABLEDELETER_H
#define VQENGINE_TYPES_CONSTANTTABLEDELETER_H

#include <cstdint>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class ConstantTableDeleter : public DistributableExecutor {
 public:
  // id: the name-store id of the deleted dependant.
  explicit ConstantTableDeleter(uint32_t id);
  ~ConstantTableDeleter() override;

  ExecResult execute(Context* ctx) override;
  // "Constant Table Deleter: <id>".
  void toString(StringBuffer& out) override;
  int getProfilerNumber() override { return 0; }
  bool canAvoidThreadHop() { return true; }

  uint32_t getId() const { return id_; }

 private:
  uint32_t id_;
};

}  // namespace com::veloq::zavuvivivu

#endif
