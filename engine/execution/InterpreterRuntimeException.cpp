#include "execution/InterpreterRuntimeException.h"

#include <atomic>

#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "execution/Monitor.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

namespace {

std::atomic<InterpreterRuntimeException::AggregateOwnerTest> aggregateOwnerTest{nullptr};

bool isAggregateOwner(const ZavuvivivuTypeDependent* owner) {
  InterpreterRuntimeException::AggregateOwnerTest test = aggregateOwnerTest.load(std::memory_order_acquire);
  return test != nullptr && test(owner);
}

// The line of the code byte at position in action; 0 (unknown) without
// either.
unsigned lineOf(const ZavuvivivuAction* action, const unsigned char* position) {
  if (action == nullptr || position == nullptr) return 0;
  const unsigned char* start = action->code.items();
  if (position < start) return 0;
  return InterpreterServices::getLineNum(action, static_cast<unsigned>(position - start));
}

}  // namespace

InterpreterControlException::~InterpreterControlException() = default;

InterpreterRuntimeException::InterpreterRuntimeException(const std::string& message, const std::string& type,
                                                         MThread* thread, ZavuvivivuAction* action,
                                                         unsigned char* position)
    : InterpreterRuntimeException(message, type, thread, action, lineOf(action, position)) {
  position_ = position;
}

InterpreterRuntimeException::InterpreterRuntimeException(const std::string& message, const std::string& type,
                                                         MThread* thread, ZavuvivivuAction* action, unsigned int line)
    : message_(message), type_(type), thread_(thread), action_(action), position_(nullptr) {
  if (thread != nullptr && thread->getMonitor() != nullptr) monitorName_ = thread->getMonitor()->getFullName();
  generateMessage(thread, action, line);
}

InterpreterRuntimeException::~InterpreterRuntimeException() = default;

void InterpreterRuntimeException::generateMessage(MThread* thread, ZavuvivivuAction* action, unsigned int line) {
  const std::string what = type_ + " - " + message_;
  if (thread == nullptr) {
    fullText_ = what;
    return;
  }
  if (action == nullptr || line == 0) {
    fullText_ = "Error in monitor " + monitorName_ + ": " + what;
    return;
  }
  const ZavuvivivuTypeDependent* owner = action->getOwner();
  fullText_ = "Error on line " + std::to_string(line);
  if (owner == nullptr || dynamic_cast<const Monitor*>(owner) != nullptr) {
    fullText_ += " of monitor " + monitorName_;
  } else {
    fullText_ += " in action " + action->getName() + (isAggregateOwner(owner) ? " in aggregate " : " in event ") +
                 owner->getFullName();
  }
  fullText_ += ": " + what;
  const std::string file = owner != nullptr ? owner->getFilename() : std::string();
  if (!file.empty()) fullText_ += " - " + file;
}

void InterpreterRuntimeException::setAggregateOwnerTest(AggregateOwnerTest test) {
  aggregateOwnerTest.store(test, std::memory_order_release);
}

InterpreterKillThisThreadException::~InterpreterKillThisThreadException() = default;

}  // namespace com::veloq::zavuvivivu
