// MonitorDependantsRecovery: the job, queued on every context during a
// restart, that runs one recovery action ("onBeginRecovery" or
// "onConcludeRecovery") on each persistent monitor instance of the
// context, strictly one instance after the other: when an instance's
// action suspends, the next starts only once it has completed.
//
//   Context::injectToAll(new MonitorDependantsRecovery("onBeginRecovery"), true, false, true);
//
// One job is shared by all contexts it is queued on (its execution count);
// each context drops its count once it has taken the instances, so the
// last one frees the job; it is never persisted.
//
// Thread safety: execute and the chain it may return run on the thread of
// the context running them; contexts run it in parallel.
#ifndef VQENGINE_EXECUTION_MONITORDEPENDANTSRECOVERY_H
#define VQENGINE_EXECUTION_MONITORDEPENDANTSRECOVERY_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

class MThread;

class MonitorDependantsRecovery : public NotPersistentDistExecutor {
 public:
  // What one execution works through: the action and the instances,
  // shared by the chain that resumes it (which may outlive this job's
  // count on the context).
  struct Work {
    std::string action;
    std::vector<MThread*> instances;
  };

  explicit MonitorDependantsRecovery(std::string action) : action_(std::move(action)) {}

  // Runs the action on the context's instances of persistent monitors, in
  // ascending instance id; done, or the chain that finishes the rest.
  ExecResult execute(Context* context) override;
  // "execute " and the action name.
  void toString(StringBuffer& out) override;
  const std::string& getAction() const { return action_; }

 private:
  // handleRecoverable on work's instances from `from` on: done once the
  // last is handled, or pending on the first that suspends with the rest
  // chained after it.
  static Result<void> handleRecoverableDependants(const std::shared_ptr<const Work>& work, size_t from);

  std::string action_;
};

}  // namespace com::veloq::zavuvivivu

#endif
