// EventListening: event types and listeners for tests that run events
// through contexts.
//
//   ZavuvivivuEventType* type = testsupport::makeEventType("T", {{"k", ZavuvivivuType::integerType}});
//   testsupport::ListenerRecord record;
//   auto* listener = testsupport::listenToEvery(context, type, record);   // delete when done
//   event->execute(&context);   // record.triggers counts the firings
//
// Thread safety: none; one test thread.
#ifndef VQENGINE_TESTSUPPORT_EVENTLISTENING_H
#define VQENGINE_TESTSUPPORT_EVENTLISTENING_H

#include <string>
#include <utility>
#include <vector>

#include "testsupport/FakeEventExpression.h"

namespace com::veloq::zavuvivivu {
class Context;
class Executor;
class ZavuvivivuEventType;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::testsupport {

// A new active event type `name` under the name store's root with the
// fields in order; the caller deletes it under the name store's lock.
ZavuvivivuEventType* makeEventType(const std::string& name,
                                   const std::vector<std::pair<const char*, ZavuvivivuType*>>& fields);

// A listener in context whose one repeating wildcard leaf fires on every
// event of type; what it sees goes to record. The caller deletes it.
FakeEventExpression* listenToEvery(Context& context, ZavuvivivuEventType* type, ListenerRecord& record);

// Runs job on context as the context does: execute, then the postexecute
// step of the executor it answers. False when either step would wait.
bool runUnit(Executor* job, Context& context);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
