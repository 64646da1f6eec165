// The executor side of ZavuvivivuEvent: running an event on a context, the
// copies a context asks of it (for another context, for a persistent
// queue) and its profiler entry.
#include <set>
#include <string>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/InterpreterServices.h"
#include "execution/Profiler.h"
#include "logging/CustomLogger.h"
#include "logging/LoggingService.h"
#include "runtime/CategoryLogger.h"
#include "runtime/EngineLogger.h"
#include "runtime/Schema.h"
#include "runtime/Table.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Whether an application-log line of event processing would be written:
// `logging` says the application-events log is absent or at DEBUG; without
// it the lines go to the engine's log, which must be at DEBUG too.
bool applicationLineWanted(bool logging) {
  if (!logging) return false;
  return applicationEventsLogger() != nullptr || engineLogEnabled(LoggingService::DEBUG);
}

// Marks the context while it runs an event that other contexts hold too,
// so that listeners keeping it make one copy for this context; the mark
// and that copy go when the step ends, however it ends.
class SharedEventScope {
 public:
  SharedEventScope(Context& context, const ZavuvivivuEvent& event) : context_(context) {
    if (event.getExecRefCount() == 1) return;
    context_.setSharedEvent(true);
    context_.setSharedEventCopy(nullptr);
  }
  ~SharedEventScope() { context_.setSharedEvent(false); }
  SharedEventScope(const SharedEventScope&) = delete;
  SharedEventScope& operator=(const SharedEventScope&) = delete;

 private:
  Context& context_;
};

// The event's text, terminated.
void textOf(ZavuvivivuEvent& event, StringBuffer& out) {
  event.toString(out);
  out.terminate();
}

}  // namespace

Executor::ExecResult ZavuvivivuEvent::execute(Context* context) {
  if (context == nullptr) return {};
  logging::CustomLogger* appLog = applicationEventsLogger();
  return handleExecute(context, appLog == nullptr || appLog->isEnabled(LoggingService::DEBUG));
}

Executor::ExecResult ZavuvivivuEvent::handleExecute(Context* context, bool logging) {
  const bool debug = engineLogEnabled(LoggingService::DEBUG);
  const bool line = applicationLineWanted(logging);
  if (debug || line) {
    StringBuffer text;
    textOf(*this, text);
    if (debug) {
      engineLog(LoggingService::DEBUG, "ZavuvivivuEvent::execute() Processing event %s, ref %p", text.data,
                static_cast<void*>(this));
    }
    if (line) {
      InterpreterServices::applicationLogMessage(applicationEventsLogger(), nullptr, nullptr,
                                         nullptr, context, "Processing %s event: %s", getTransTypeDesc(), text.data);
    }
  }
  SharedEventScope shared(*context, *this);
  // The pass may drop the last reference: the event is not touched after.
  return getEventType()->processEvent(this, *context, logging);
}

Executor::ExecResult ZavuvivivuEvent::postexecute(Context* context) {
  if (context == nullptr) return {};
  return handlePostexecute(context);
}

Executor::ExecResult ZavuvivivuEvent::handlePostexecute(Context* context) {
  logging::CustomLogger* appLog = applicationEventsLogger();
  const bool line = applicationLineWanted(appLog == nullptr || appLog->isEnabled(LoggingService::DEBUG));
  // The pass may drop the last reference: what the closing line needs is
  // taken first.
  StringBuffer text;
  const char* mode = getTransTypeDesc();
  if (line) textOf(*this, text);
  ExecResult result;
  {
    SharedEventScope shared(*context, *this);
    result = getEventType()->processCompletedEvent(this, *context);
  }
  if (line && result.isDone()) {
    InterpreterServices::applicationLogMessage(appLog, nullptr, nullptr, nullptr, context,
                                       "Done processing %s event: %s, qlen = %u", mode, text.data, static_cast<unsigned>(context->qSize()));
  }
  return result;
}

bool ZavuvivivuEvent::isObject() { return true; }

int ZavuvivivuEvent::getProfilerNumber() {
  ZavuvivivuEventType* type = getEventType();
  if (type->getProfilerEntry() == 0) type->setProfilerEntry(Profiler::addEntry(type->getFullName().c_str(), "Event"));
  return static_cast<int>(type->getProfilerEntry());
}

int ZavuvivivuEvent::getExecutorType() { return 1; }

bool ZavuvivivuEvent::needCopyAcrossContexts() { return getType()->hasReferences; }

DistributableExecutor* ZavuvivivuEvent::copyDistExec() {
  CorrObjBaseConstructorArgs args(nullptr);
  args.forEnqueue = true;
  return static_cast<ZavuvivivuEvent*>(copyGraph(args));
}

namespace {

// Whether a restart reads back, without an owner, values of this type: by
// value in their row, or objects whose recoverers take rows without owner
// (events, locations and boxes among them, sequences, dictionaries,
// optionals, and what an any holds). visiting breaks the cycles
// of event types that hold themselves through a container.
bool restorableWithoutOwner(ZavuvivivuType* type, std::set<ZavuvivivuType*>& visiting) {
  if (type == nullptr || persistence::Schema::getType(type) != persistence::REFERENCE) return true;
  if (!visiting.insert(type).second) return true;
  if (auto* event = dynamic_cast<ZavuvivivuEventType*>(type)) {
    for (unsigned i = 0; i < event->numMembers(); ++i) {
      if (!restorableWithoutOwner(event->getMemberType(i), visiting)) return false;
    }
    return true;
  }
  if (auto* sequence = dynamic_cast<ZavuvivivuSequenceType*>(type)) {
    return restorableWithoutOwner(sequence->getElementType(), visiting);
  }
  if (auto* optional = dynamic_cast<ZavuvivivuOptionalType*>(type)) {
    return restorableWithoutOwner(optional->getElementType(), visiting);
  }
  if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(type)) {
    return restorableWithoutOwner(dictionary->getKeyType(), visiting) &&
           restorableWithoutOwner(dictionary->getValueType(), visiting);
  }
  return false;
}

// Said once per type and process: events of such types stay in the queue
// as they are and a restart does not bring them back.
void warnNotKept(ZavuvivivuEventType* type) {
  // Snapshots are written by one thread at a time, under the persistence
  // thread's suspension of every context.
  static std::set<std::string> warned;
  if (!warned.insert(type->getFullName()).second) return;
  engineLog(logging::LoggingService::WARN,
            "Queued events of type %s are not kept by a restart: their fields hold objects that a snapshot of a "
            "queue cannot store",
            type->getFullName().c_str());
}

}  // namespace

persistence::DirtyableObject* ZavuvivivuEvent::copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) {
  // Arguments that do not ask for persistent objects would make a copy
  // nobody keeps: the event stays as it is.
  ZavuvivivuEventType* type = getEventType();
  if (type->table == nullptr || !args.persistent) return nullptr;
  std::set<ZavuvivivuType*> visiting;
  if (!restorableWithoutOwner(type, visiting)) {
    warnNotKept(type);
    return nullptr;
  }
  std::vector<persistence::DirtyableObject*> made;
  CorrObjBaseConstructorArgs listing = args;
  listing.madeWithoutOwner = &made;
  auto* copy = static_cast<ZavuvivivuEvent*>(copyGraph(listing));
  auto* persistent = dynamic_cast<PersistentEvent*>(copy);
  if (persistent == nullptr) {
    if (copy != nullptr) copy->decrExecRefCount();
    return nullptr;
  }
  // The copy and what its fields hold have no owner whose container would
  // write them: their rows go into the snapshot now, with the queue row
  // that names the copy, or a restart finds the queue naming objects the
  // store never held. Each takes its rows with it when it dies.
  for (persistence::DirtyableObject* object : made) object->persistImpl();
  *out = persistent;
  decrExecRefCount();
  return persistent;
}

}  // namespace com::veloq::zavuvivivu
