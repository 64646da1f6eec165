// ListenerInstructions: what the standard interpreter's listener and stream
// instructions (StandardInterpreterListeners.inc) do beyond moving values
// on the stack: making listener values, stream listener elements, streams
// fed by event expressions and stream queries for the running instance.
//
// Values are made with the running instance's creation arguments
// (MThread::getCorrObjConsArgs), so a persistent instance gets the
// persistent kinds: a persistent listener value has its object id and is
// recorded with its owner when it is made, before the listener it controls
// is evaluated. An instance's stream network is made by the first stream
// instruction it runs and reused afterwards.
//
// Errors raised by the listener machinery (factories, initialisation,
// evaluation, element and network construction) pass on; the interpreter
// turns them into ROZ runtime errors of the instruction.
//
// Thread safety: used by the thread that runs the instance.
#ifndef VQENGINE_INTERPRETER_LISTENERINSTRUCTIONS_H
#define VQENGINE_INTERPRETER_LISTENERINSTRUCTIONS_H

#include <cstdint>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class Context;
class MThread;
class StreamListenerElement;
class ZavuvivivuAction;
class ZavuvivivuEventExpression;
class ZavuvivivuListener;
class ZavuvivivuStream;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class ListenerInstructions {
 public:
  // The listener value of expression for instance, attached to it.
  static ZavuvivivuListener* eventExpressionValue(MThread* instance, ZavuvivivuEventExpression* expression);
  // The element of owner's stream listener index over the stream value at
  // stackTop (null when it has no flow); the instance's network is made
  // when it has none.
  static StreamListenerElement* makeElement(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t index,
                                            ZavuvivivuValue* stackTop, ZavuvivivuValue* locals);
  // A stream listener value holding element (attached), or a dummy value
  // when there is no element.
  static ZavuvivivuListener* streamValueOrDummy(MThread* instance, StreamListenerElement* element);
  // A stream listener value holding no element yet.
  static ZavuvivivuListener* streamValue(MThread* instance);
  // Makes element the element of a value streamValue made.
  static void setElement(ZavuvivivuListener* value, StreamListenerElement* element);
  // A new stream of owner's peer type typeIndex fed by a new listener of
  // event expression expressionIndex, which captures the values ending at
  // *stackTop (moved below them) and is started. Returns the stream; sets
  // started to the listener.
  static ZavuvivivuValue streamOn(MThread* instance, ZavuvivivuTypeDependent* owner, Context* context,
                                  uint16_t expressionIndex, uint16_t typeIndex, ZavuvivivuValue*& stackTop,
                                  ZavuvivivuValue* locals, const void*& started);
  // The same for a stream of streamType.
  static ZavuvivivuValue streamOn(MThread* instance, ZavuvivivuTypeDependent* owner, Context* context,
                                  uint16_t expressionIndex, ZavuvivivuType* streamType, ZavuvivivuValue*& stackTop,
                                  ZavuvivivuValue* locals, const void*& started);
  // Runs owner's stream query index over its n inputs, the last at
  // *stackTop: stackTop moves to the first input, whose slot receives the
  // query's stream.
  static void query(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t index, ZavuvivivuValue*& stackTop,
                    ZavuvivivuValue* locals);
  // The stream of owner's stream query index over its inputs, the first at
  // inputs; a query without network builder gives a stream without flow.
  static ZavuvivivuStream* queryStream(MThread* instance, ZavuvivivuTypeDependent* owner, uint16_t index,
                                       ZavuvivivuValue* inputs, ZavuvivivuValue* locals);
  // "<monitor> [<id>]:<line> started <what> <address>" at DEBUG on the
  // engine logger when enabled; the line is printed unsigned when asked.
  static void logStarted(const char* what, MThread* instance, ZavuvivivuAction* action, unsigned position,
                         bool unsignedLine, const void* listener);
};

}  // namespace com::veloq::zavuvivivu

#endif
