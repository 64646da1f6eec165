/*
 * Routes MThread's action runner to test bodies kept by action pointer. The dispatch function is
 * static, so it reaches the live object through an atomic pointer that the constructor sets and
 * the destructor clears.
 */
#include "testsupport/ActionRunner.h"

#include "types/ZavuvivivuAction.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {
std::atomic<ActionRunner*> installed{nullptr};
}  // namespace

ActionRunner::ActionRunner() : previous_(MThread::getActionRunner()) {
  // Stored before dispatch is installed, so a call arriving at once already finds this runner.
  installed.store(this);
  MThread::setActionRunner(&ActionRunner::dispatch);
}

ActionRunner::~ActionRunner() {
  MThread::setActionRunner(previous_);
  installed.store(nullptr);
}

void ActionRunner::define(const ZavuvivivuAction* action, Body body) {
  auto entry = std::make_unique<Entry>();
  entry->body = std::move(body);
  // Defining an action again replaces its entry, which also sets its run count back to 0.
  entries_[action] = std::move(entry);
}

unsigned ActionRunner::runs(const ZavuvivivuAction* action) const {
  auto it = entries_.find(action);
  return it == entries_.end() ? 0 : it->second->runs.load();
}

MThread::RunResult ActionRunner::dispatch(MThread& instance, ZavuvivivuAction* action, ZavuvivivuValue* arguments,
                                          bool) {
  ActionRunner* runner = installed.load();
  if (runner != nullptr) {
    auto it = runner->entries_.find(action);
    if (it != runner->entries_.end()) {
      // Counted before the body runs, so a run that throws counts too.
      it->second->runs.fetch_add(1);
      return it->second->body(instance, arguments);
    }
  }
  throw ZavuvivivuException("No test body for action " + action->getName(), "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::testsupport
