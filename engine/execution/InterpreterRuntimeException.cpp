/*
 * Builds the full text of a runtime error once, at construction, from the message, the error type
 * and whatever is known of the place. The less is known of thread, action and line, the shorter
 * the text.
 */
#include "execution/InterpreterRuntimeException.h"

#include <atomic>

#include "execution/InterpreterServices.h"
#include "execution/MThread.h"
#include "execution/MonitorRecord.h"

namespace com::veloq::zavuvivivu {

namespace {

// Null until a test is set; until then each owner is reported as an event.
std::atomic<InterpreterRuntimeException::AggregateOwnerTest> aggregateOwnerTest{nullptr};

bool isAggregateOwner(const ZavuvivivuTypeDependent* owner) {
  InterpreterRuntimeException::AggregateOwnerTest test = aggregateOwnerTest.load(std::memory_order_acquire);
  return test != nullptr && test(owner);
}

}  // namespace

InterpreterControlException::~InterpreterControlException() = default;

InterpreterRuntimeException::InterpreterRuntimeException(const std::string& message, const std::string& type,
                                                         MThread* thread, ZavuvivivuAction* action,
                                                         unsigned char* position)
    : InterpreterRuntimeException(message, type, thread, action,
                                  InterpreterServices::lineOfPosition(action, position)) {
  // Set after the delegated constructor, which leaves it null; the line has already gone into the
  // text.
  position_ = position;
}

InterpreterRuntimeException::InterpreterRuntimeException(const std::string& message, const std::string& type,
                                                         MThread* thread, ZavuvivivuAction* action, unsigned int line)
    : message_(message), type_(type), thread_(thread), action_(action), position_(nullptr) {
  // The name is copied before generateMessage, which reads it.
  if (thread != nullptr && thread->getMonitorRecord() != nullptr) monitorName_ = thread->getMonitorRecord()->getFullName();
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
  const InterpreterServices::ActionPlace place = InterpreterServices::actionPlace(action);
  fullText_ = "Error on line " + std::to_string(line);
  if (place.ofMonitor) {
    fullText_ += " of monitor " + monitorName_;
  } else {
    fullText_ += " in action " + place.name + (isAggregateOwner(place.owner) ? " in aggregate " : " in event ") +
                 place.ownerName;
  }
  fullText_ += ": " + what;
  if (!place.file.empty()) fullText_ += " - " + place.file;
}

void InterpreterRuntimeException::setAggregateOwnerTest(AggregateOwnerTest test) {
  aggregateOwnerTest.store(test, std::memory_order_release);
}

InterpreterKillThisThreadException::~InterpreterKillThisThreadException() = default;

}  // namespace com::veloq::zavuvivivu
