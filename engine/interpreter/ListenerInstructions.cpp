/*
 * Builds listener values, stream listener elements and streams for the running instance, passing
 * on its creation arguments wherever a value or stream is made. A stream listener comes in two
 * halves: makeElement asks the stream runtime for the element, and streamValueOrDummy puts it into
 * a listener value. Streams come about in two orders: streamOn makes the stream first and then
 * starts the source that feeds it, while queryStream runs the query first and wraps the resulting
 * flow. No state is kept here; results go back through return values, stack slots and the stackTop
 * and started references.
 */
#include "interpreter/ListenerInstructions.h"

#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "execution/MThread.h"
#include "execution/StreamRuntime.h"
#include "interpreter/Interpreter.h"
#include "interpreter/StandardInterpreterDetail.h"
#include "runtime/EngineLogger.h"
#include "types/ListenerForEventExpression.h"
#include "types/ListenerForStreaming.h"
#include "types/MakeInstance.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

namespace {

// A new listener value of Kind for instance: the persistent kind (with its
// object id, recorded with the instance) in a persistent instance.
template <class Kind>
Kind* newValue(MThread* instance) {
  return MakeInstance<Kind>(ZavuvivivuType::listenerType, visitors::Initialise(MThread::getCorrObjConsArgs(instance)));
}

}  // namespace

ZavuvivivuListener* ListenerInstructions::eventExpressionValue(MThread* instance,
                                                              ZavuvivivuEventExpression* expression) {
  auto* value = newValue<ZavuvivivuListener::ForEventExpression>(instance);
  value->attach(expression);
  return value;
}

StreamListenerElement* ListenerInstructions::makeElement(MThread* instance, ZavuvivivuTypeDependent* owner,
                                                        uint16_t index, ZavuvivivuValue* stackTop,
                                                        ZavuvivivuValue* locals) {
  const esq::StreamListenerDefinition& definition = esq::getStreamListenerDefinition(*owner, index);
  // The input streams end at stackTop, one per coassignment.
  const unsigned long inputs = definition.coassignments.count();
  // With 3 inputs the first is at stackTop - 2; with one or none it is stackTop itself. The test
  // comes before the subtraction because inputs is unsigned and 0 - 1 would wrap. stackTop is a
  // copy here, so the caller's stack pointer does not move.
  ZavuvivivuValue* first = inputs > 1 ? stackTop - (inputs - 1) : stackTop;
  return streamRuntime().makeListenerElement(instance, definition, first, locals);
}

ZavuvivivuListener* ListenerInstructions::streamValueOrDummy(MThread* instance, StreamListenerElement* element) {
  // A missing element still gives the caller a listener value. The return also keeps the dummy
  // away from setElement, whose cast fits stream values only.
  if (element == nullptr) return newValue<ZavuvivivuListener::Dummy>(instance);
  ZavuvivivuListener* value = streamValue(instance);
  setElement(value, element);
  return value;
}

ZavuvivivuListener* ListenerInstructions::streamValue(MThread* instance) {
  return newValue<ZavuvivivuListener::ForStreaming>(instance);
}

void ListenerInstructions::setElement(ZavuvivivuListener* value, StreamListenerElement* element) {
  // The cast is unchecked, so value must come from streamValue; another kind of listener here is
  // undefined behaviour.
  static_cast<ZavuvivivuListener::ForStreaming*>(value)->setElement(element);
}

ZavuvivivuValue ListenerInstructions::streamOn(MThread* instance, ZavuvivivuTypeDependent* owner, Context* context,
                                               uint16_t expressionIndex, uint16_t typeIndex,
                                               ZavuvivivuValue*& stackTop, ZavuvivivuValue* locals,
                                               const void*& started) {
  return streamOn(instance, owner, context, expressionIndex, owner->getPeerType(typeIndex), stackTop, locals, started);
}

ZavuvivivuValue ListenerInstructions::streamOn(MThread* instance, ZavuvivivuTypeDependent* owner, Context* context,
                                               uint16_t expressionIndex, ZavuvivivuType* streamType,
                                               ZavuvivivuValue*& stackTop, ZavuvivivuValue* locals,
                                               const void*& started) {
  // The stream has to exist before the source starts, because the source is handed it as the place
  // to deliver to.
  ZavuvivivuStream* stream = ZavuvivivuStream::make(streamType, MThread::getCorrObjConsArgs(instance));
  started = streamRuntime().startStreamSource(instance, owner, expressionIndex, context, stream, stackTop, locals);
  // The stream is returned rather than stored, so the caller places it after stackTop has its new
  // position.
  return ZavuvivivuValue::fromObject(stream);
}

void ListenerInstructions::query(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t index,
                                 ZavuvivivuValue*& stackTop, ZavuvivivuValue* locals) {
  const esq::StreamQueryDefinition& definition = esq::getStreamQueryDefinition(*owner, index);
  // The cast keeps the arithmetic signed: 3 inputs lower stackTop by 2, 1 leaves it alone, and 0
  // gives -1, which raises it by one to a fresh slot for the result.
  stackTop -= static_cast<std::ptrdiff_t>(definition.inputs.count()) - 1;
  // The first input's slot is overwritten only after queryStream returns, so the query sees all
  // its inputs. If it throws, stackTop has already moved.
  stackTop->o = queryStream(instance, owner, index, stackTop, locals);
}

ZavuvivivuStream* ListenerInstructions::queryStream(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t index,
                                                    ZavuvivivuValue* inputs, ZavuvivivuValue* locals) {
  const esq::StreamQueryDefinition& definition = esq::getStreamQueryDefinition(*owner, index);
  StreamFlow* flow = streamRuntime().runQuery(instance, definition, inputs, locals);
  return ZavuvivivuStream::make(definition.streamType, flow, MThread::getCorrObjConsArgs(instance));
}

void ListenerInstructions::logStarted(const char* what, MThread* instance, ZavuvivivuAction* action,
                                      unsigned position, bool unsignedLine, const void* listener) {
  // Leaving early spares the line and monitor name lookups when DEBUG is off.
  if (!engineLogEnabled(logging::LoggingService::DEBUG)) return;
  const unsigned line = Interpreter::getLineNum(action, position);
  const char* monitor = StandardInterpreterDetail::monitorName(instance);
  const auto id = static_cast<unsigned long>(instance->getId());
  // The two forms differ only for lines above 2147483647: 4294967295 prints as such with %u but as
  // -1 with %d.
  if (unsignedLine) {
    engineLog(logging::LoggingService::DEBUG, "%s [%lu]:%u started %s %p", monitor, id, line, what, listener);
  } else {
    engineLog(logging::LoggingService::DEBUG, "%s [%lu]:%d started %s %p", monitor, id, static_cast<int>(line), what,
              listener);
  }
}

}  // namespace com::veloq::zavuvivivu
