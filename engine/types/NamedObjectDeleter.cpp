/*
 * Carries out the deletion of a named object in three stages that share one result record. The
 * constructor publishes the record on the type and drains queued work, execute lets each context
 * veto the deletion, and the destructor settles the outcome. The stages carry the id rather than a
 * pointer and look the object up again each time, so one that has gone meanwhile is simply
 * skipped.
 */
#include "types/NamedObjectDeleter.h"

#include <string>

#include "execution/EventReceiver.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

NamedObjectDeleter::NamedObjectDeleter(uint32_t id, std::shared_ptr<NameStore::DeleteResult> deleteResult,
                                       bool onlyIfUnused)
    : objectId(id), onlyIfUnused_(onlyIfUnused), result(std::move(deleteResult)) {
  {
    // The lock covers the lookup and the writes to the type, and ends with this block, before the
    // queues are flushed.
    NameStore::Locker locked;
    auto* type = dynamic_cast<ZavuvivivuType*>(NameStore::lookupLocked(id));
    if (type != nullptr) {
      result->name = type->getFullName();
      // Values of the type sent between instances meanwhile record their
      // senders in the result.
      type->deleteResult = result;
    }
  }
  // Events of the type already on their way to receivers leave first, then
  // the contexts run what they hold.
  EventReceiver::flushAllQueues(true);
  EventReceiver::flushAllQueues(false);
  Context::flushAllQueues();
  engineLog(LoggingService::DEBUG, "NamedObjectDeleter(%u) being constructed: %p", id, static_cast<void*>(this));
}

std::shared_ptr<NameStore::DeleteResult> NamedObjectDeleter::injectNamedObjectDeleter(uint32_t id,
                                                                                    bool onlyIfUnused) {
  // The record is shared between caller and deleter, so the caller can still read it after the
  // deleter has been destroyed.
  auto result = std::make_shared<NameStore::DeleteResult>();
  auto* deleter = new NamedObjectDeleter(id, result, onlyIfUnused);
  Context::injectToAll(deleter, true, false, false);
  return result;
}

Executor::ExecResult NamedObjectDeleter::execute(Context* context) {
  // An id that is unknown or names something other than a type gives null here; the context then
  // records no holder and only drops its reference.
  auto* type = dynamic_cast<ZavuvivivuType*>(NameStore::lookup(objectId));
  if (type != nullptr) {
    for (MThread* instance : context->copyMThreads()) {
      bool reaches = instance->reachesViaAny(type);
      const char* monitorName = instance->getMonitor() != nullptr ? instance->getMonitor()->getFullName().c_str() : "";
      engineLog(LoggingService::TRACE, "mThread %s contains %s=%i", monitorName, type->getFullName().c_str(),
                reaches ? 1 : 0);
      if (reaches) {
        // Several contexts may report at the same moment. One holder is enough to clear the flag,
        // and nothing here sets it again.
        AutoMutex held(&result->mutex);
        result->succeeded = false;
        result->holders.insert(monitorName);
      }
    }
  }
  // Must stay the last use of this object: the drop made by the last context destroys the deleter.
  decrExecRefCount();
  return {};
}

NamedObjectDeleter::~NamedObjectDeleter() {
  result->finished = true;
  bool succeeded;
  {
    AutoMutex held(&result->mutex);
    succeeded = result->succeeded;
  }
  // Held until the destructor returns, so the dependants check and the deletion happen under one
  // lock.
  NameStore::Locker locked;
  NamedObject* object = NameStore::lookupLocked(objectId);
  auto* type = dynamic_cast<ZavuvivivuType*>(object);
  if (succeeded && onlyIfUnused_ && type != nullptr && type->getDependents().size() != 0) {
    engineLog(LoggingService::DEBUG, "NamedObjectDeleter keeps %s: it is in use again", type->getFullName().c_str());
    succeeded = false;
  }
  if (succeeded) {
    // An object whose destruction has already begun is left alone, since deleting it here would
    // destroy it twice.
    if (object != nullptr && !NamedObject::isDestructing(object)) {
      engineLog(LoggingService::DEBUG, "NamedObjectDeleter deleted: %p, deleting %p (%s)", static_cast<void*>(this),
                static_cast<void*>(object), object->getFullName().c_str());
      delete object;
    }
  } else if (type != nullptr) {
    // The type lives on, so it lets go of the record of this finished attempt.
    type->deleteResult.reset();
  }
}

void NamedObjectDeleter::toString(StringBuffer& out) {
  out << "NamedObject Deleter: " << std::to_string(objectId).c_str();
}

}  // namespace com::veloq::zavuvivivu
