/*
 * Runs a clause action on parameter slots that the query's other nodes share, so an item put there
 * by setItem stays until something overwrites it; evaluateOn therefore writes the item directly
 * before it evaluates. The reference taken in the constructor and released in the destructor keeps
 * those slots alive between calls.
 */
#include "streams/network/StreamAction.h"

#include <string>

#include "execution/InterpreterRuntimeException.h"
#include "execution/MThread.h"
#include "logging/TreeLoggingService.h"
#include "types/Monitor.h"

namespace com::veloq::zavuvivivu::esq {

StreamAction::StreamAction(const ZavuvivivuAction* action, Params::Storage* storage)
    : action_(action), storage_(storage) {
  if (storage_ != nullptr) storage_->addRef();
}

StreamAction::~StreamAction() {
  if (storage_ != nullptr) storage_->release();
}

Result<ZavuvivivuValue> StreamAction::evaluate(MThread& instance) const {
  return instance.evaluate(action_, storage_ != nullptr ? storage_->values() : nullptr);
}

void StreamAction::setItem(ZavuvivivuValue item) const {
  if (action_ == nullptr || action_->paramCount == 0 || storage_ == nullptr) return;
  // The item is the last parameter: with paramCount 3 it goes to slot 2, and a storage of only 2
  // slots is left unchanged. A paramCount of 0 has already returned, so the subtraction cannot
  // wrap.
  const uint64_t slot = action_->paramCount - 1;
  if (slot < storage_->slotCount()) storage_->values()[slot] = item;
}

Result<ZavuvivivuValue> StreamAction::evaluateOn(MThread& instance, ZavuvivivuValue item) const {
  setItem(item);
  return evaluate(instance);
}

void StreamAction::killMThread(MThread& instance, const char* message) const {
  Monitor* monitor = instance.getMonitor();
  std::string text = monitor != nullptr ? monitor->getFullName() : std::string();
  text += " [" + std::to_string(instance.getId()) + "] " + message + "\nStack dump:\n\t";
  if (action_ != nullptr) {
    ZavuvivivuTypeDependent* owner = action_->getOwner();
    text += (owner != nullptr ? owner->getFullName() : std::string()) + "." + action_->getName() + "() " +
            (owner != nullptr ? owner->getFilename() : std::string()) + ":" +
            std::to_string(action_->firstLine == 0xFFFFFFFFu ? 0u : action_->firstLine);
  }
  logging::TreeLoggingService* log = monitor != nullptr ? monitor->getLogger() : nullptr;
  // Passing the text as an argument to "%s" keeps a percent sign in a name or message from being
  // read as a format.
  if (log != nullptr) log->logMultilineItem(logging::LoggingService::ERROR, "%s", text.c_str());
  throw InterpreterRuntimeException(message, "IllegalArgumentException", &instance,
                                    const_cast<ZavuvivivuAction*>(action_), static_cast<unsigned char*>(nullptr));
}

}  // namespace com::veloq::zavuvivivu::esq
