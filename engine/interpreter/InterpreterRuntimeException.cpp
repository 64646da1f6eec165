#include "interpreter/InterpreterRuntimeException.h"

#include "execution/MThread.h"
#include "execution/Monitor.h"

namespace com::veloq::zavuvivivu {

InterpreterControlException::~InterpreterControlException() = default;

InterpreterRuntimeException::InterpreterRuntimeException(const std::string& message, const std::string& type,
                                                         MThread* thread, ZavuvivivuAction* action,
                                                         unsigned char* position)
    : message_(message), type_(type), thread_(thread), action_(action), position_(position) {
  if (thread == nullptr) {
    fullText_ = type + " - " + message;
    return;
  }
  if (thread->getMonitor() != nullptr) monitorName_ = thread->getMonitor()->getFullName();
  fullText_ = "Error in monitor " + monitorName_ + ": " + type + " - " + message;
}

InterpreterRuntimeException::~InterpreterRuntimeException() = default;

InterpreterKillThisThreadException::~InterpreterKillThisThreadException() = default;

}  // namespace com::veloq::zavuvivivu
