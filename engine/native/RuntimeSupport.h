// RuntimeSupport: the engine functions that native ROZ code calls for what
// it does not compute inline: printing and logging, comparisons of strings,
// decimals and object values, method and action calls, casts, sequences and
// dictionaries, listeners and streams, sends and spawns, value-stack access,
// profiling and time slicing.
//
// Each is a C function exported by libvqengine under its plain name, which
// compiled native libraries bind to when they are loaded; the builder's table
// of helpers gives each its IR type, and argument order and types here match
// it. They run on the native runner's coroutine stack, for the monitor
// instance passed first (most take one), whose current runner is recorded in
// its native data while native code runs.
//
// Failures: the functions described as converting catch every exception of
// the engine code they call and raise it again as an ROZ exception into the
// native frames (rethrowExceptionAsLLVM); the checks below raise their own
// ROZ exceptions (throwRuntimeErrorImpl). The functions that wait (blocked
// sends, enqueues and spawns, plug-in calls, time slicing) suspend the
// runner and continue inside the function when it is resumed, possibly on
// another worker thread. The exception functions themselves are in
// NativeExceptions.h.
//
// Thread safety: each call runs on the thread that runs the instance's
// context; the per-action profiler id is written without a lock.
#ifndef VQENGINE_NATIVE_RUNTIMESUPPORT_H
#define VQENGINE_NATIVE_RUNTIMESUPPORT_H

#include <cstdarg>
#include <cstdint>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {
class Context;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuChannel;
class ZavuvivivuContext;
class ZavuvivivuDictionary;
class ZavuvivivuDynamicCallable;
class ZavuvivivuEPLException;
class ZavuvivivuEvent;
class ZavuvivivuListener;
class ZavuvivivuMethod;
class ZavuvivivuObjectBase;
class ZavuvivivuRoutine;
class ZavuvivivuSequence;
class ZavuvivivuStream;
class ZavuvivivuStreamType;
class ZavuvivivuString;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq {

extern "C" {

// --- printing, logging and time ---
// Landing pads that only pass an exception on call this before resuming.
void noopImpl();
// Writes the text of s and a newline to standard output and flushes it.
void printImpl(zavuvivivu::ZavuvivivuString* s);
// Logs text at level with the owner type's logger: "<monitor> [<id>] <text>".
void logImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, int level, zavuvivivu::ZavuvivivuString* text);
// Whether the owner type's logger writes lines of level.
bool iflogImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, int level);
// The current time of the instance's context, as a float value.
zavuvivivu::ZavuvivivuValue currentTimeImpl(zavuvivivu::MThread* thread);
// An application-events line for the action at line, when that log is on.
void applicationLogMessage(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuAction* action, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Writes one application-events line whatever its level test says: the
// context, instance and source-line prefix, then format with args.
void doApplicationLog(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuAction* action, int line, zavuvivivu::Context* context, const char* format,
                      va_list args);

// --- comparisons ---
// Ordering and equality of two values compared as `any` values; converting.
int64_t referenceCompareImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuObjectBase* a, zavuvivivu::ZavuvivivuObjectBase* b);
int64_t referenceEqualImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuObjectBase* a, zavuvivivu::ZavuvivivuObjectBase* b);
// Returns for an "ArithmeticException"; raises e's message and type otherwise.
void checkCompareExceptionImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEPLException* e);
// Byte-wise comparisons of the strings' texts; a string equals itself
// without its text being read.
bool stringEqualImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
bool stringNotEqualImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
bool stringLessThanImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
bool stringLessThanEqualImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
bool stringGreaterThanImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
bool stringGreaterThanEqualImpl(zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
// decimal64 arithmetic, rounding to nearest even; status flags are ignored
// (division by zero gives the library's infinity or NaN).
unsigned long decimalAdditionImpl(unsigned long a, unsigned long b);
unsigned long decimalSubtractionImpl(unsigned long a, unsigned long b);
unsigned long decimalMultiplicationImpl(unsigned long a, unsigned long b);
unsigned long decimalDivisionImpl(unsigned long a, unsigned long b);
unsigned long decimalNegationImpl(unsigned long a);
// Quiet decimal64 comparisons.
bool decimalEqualImpl(unsigned long a, unsigned long b);
bool decimalNotEqualImpl(unsigned long a, unsigned long b);
bool decimalLessThanImpl(unsigned long a, unsigned long b);
bool decimalLessThanEqualImpl(unsigned long a, unsigned long b);
bool decimalGreaterThanImpl(unsigned long a, unsigned long b);
bool decimalGreaterThanEqualImpl(unsigned long a, unsigned long b);

// --- calls and values ---
// Calls a built-in or plug-in method (outside calls run on the worker's
// stack through the runner) and waits for its value; converting.
zavuvivivu::ZavuvivivuValue callMethodImpl(zavuvivivu::ZavuvivivuMethod* method, zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuValue* args);
// Calls an action value: through the bound values of closures (each written
// into the slot before args; the caller reserves those slots) to a method or
// an action's native entry. An empty chain raises "Called uninitialised
// action value" ("NullPointerException").
zavuvivivu::ZavuvivivuValue dynamicCallImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuDynamicCallable* callable, zavuvivivu::ZavuvivivuValue* args);
zavuvivivu::ZavuvivivuDynamicCallable* createClosureImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuType* type, zavuvivivu::ZavuvivivuRoutine* routine,
                                             zavuvivivu::ZavuvivivuValue bound);
// A default value of type, owned by the instance.
zavuvivivu::ZavuvivivuValue defConsImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuType* type);
// A lazy concatenation owned by the instance.
zavuvivivu::ZavuvivivuString* stringCatImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuString* a, zavuvivivu::ZavuvivivuString* b);
// Checks a cast of an `any` value to target; raises "CastException".
void castCheckImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuType* target, zavuvivivu::ZavuvivivuObjectBase* value);
// Casts an `any` value to an optional type: the value, a new optional over
// it, or an empty optional; never fails.
zavuvivivu::ZavuvivivuValue castOptImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuType* optionalType, zavuvivivu::ZavuvivivuObjectBase* value);
bool isTypeImpl(zavuvivivu::ZavuvivivuType* type, zavuvivivu::ZavuvivivuObjectBase* value);
bool checkEmptyImpl(zavuvivivu::ZavuvivivuObjectBase* value);
zavuvivivu::ZavuvivivuValue unpackValueImpl(zavuvivivu::ZavuvivivuObjectBase* value);
// Raises "switch statement did not match : ..." ("UnmatchedTypeException").
void unmatchedSwitchAnyImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuObjectBase* value);
zavuvivivu::ZavuvivivuValue loadContextConstantImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* type, unsigned index);

// --- sequences and dictionaries ---
void sequenceAppendImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuSequence* seq, zavuvivivu::ZavuvivivuValue v);
// Whether 0 <= index < the sequence's size.
bool sequenceValidIndexImpl(zavuvivivu::ZavuvivivuSequence* seq, long index);
// Raises "Size of sequence <n> is not of expected size <m>"
// ("IllegalArgumentException") on a mismatch.
void sequenceCheckExpectedSizeImpl(zavuvivivu::ZavuvivivuSequence* seq, long expected, zavuvivivu::MThread* thread);
// Converting.
zavuvivivu::ZavuvivivuValue dictionaryLoadImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuDictionary* dict, zavuvivivu::ZavuvivivuValue key);
void dictionaryStoreImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuDictionary* dict, zavuvivivu::ZavuvivivuValue key, zavuvivivu::ZavuvivivuValue value);
// Raises "Duplicate key in dictionary : " ("IllegalArgumentException") for
// a key already present; otherwise stores.
void dictionaryStoreCheckDupKeyImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuDictionary* dict, zavuvivivu::ZavuvivivuValue key,
                                    zavuvivivu::ZavuvivivuValue value);

// --- listeners and streams, on the instance's context ---
// values is the start of the operation's arguments (slot form) and locals
// the start of the slot-form copy of the calling action's locals, laid out
// by the emitter in its temporaries array. Each starts its listener, stream
// listener, stream or query for the instance with the locals as they are
// now, as the interpreter's own instructions do; the local forms store the
// new listener into locals[slot] first, so that the capture sees it.
// Converting: a failure undoes what was made and raises an ROZ exception.
void anonymousEventExpressionImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                  zavuvivivu::ZavuvivivuValue* values, zavuvivivu::ZavuvivivuValue* locals);
zavuvivivu::ZavuvivivuListener* namedEventExpressionImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                             zavuvivivu::ZavuvivivuValue* values, zavuvivivu::ZavuvivivuValue* locals);
zavuvivivu::ZavuvivivuListener* localNamedEventExpressionImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                                  zavuvivivu::ZavuvivivuValue* values, zavuvivivu::ZavuvivivuValue* locals, int slot);
// The stream listeners get the locals copy alone.
void anonymousFromImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index, zavuvivivu::ZavuvivivuStream* stream,
                       zavuvivivu::ZavuvivivuValue* locals);
zavuvivivu::ZavuvivivuListener* namedFromImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                  zavuvivivu::ZavuvivivuStream* stream, zavuvivivu::ZavuvivivuValue* locals);
zavuvivivu::ZavuvivivuListener* localNamedFromImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                       zavuvivivu::ZavuvivivuStream* stream, zavuvivivu::ZavuvivivuValue* locals, unsigned slot);
zavuvivivu::ZavuvivivuStream* createStreamImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                   zavuvivivu::ZavuvivivuStreamType* type, zavuvivivu::ZavuvivivuValue* values, zavuvivivu::ZavuvivivuValue* locals);
// values holds the query's inputs, the first first.
zavuvivivu::ZavuvivivuStream* createStreamQueryImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuTypeDependent* owner, unsigned index,
                                        zavuvivivu::ZavuvivivuValue* values, zavuvivivu::ZavuvivivuValue* locals);

// --- sending ---
// Routes a copy of event to the instance's own context.
void routeImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuAction* action, int line);
// The ROZ `enqueue` of an event text.
void enqueueImpl(zavuvivivu::ZavuvivivuString* text);
void enqueueToImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuContext* target, bool flag,
                   zavuvivivu::ZavuvivivuAction* action, int line);
void enqueueToSeqImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuSequence* targets, bool flag,
                      zavuvivivu::ZavuvivivuAction* action, int line);
void sendToStrImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuString* channel, bool flag,
                   zavuvivivu::ZavuvivivuAction* action, int line);
void sendToChannelImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuChannel* channel, bool flag,
                       zavuvivivu::ZavuvivivuAction* action, int line);
void emitEventImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuEvent* event, zavuvivivu::ZavuvivivuString* channel, zavuvivivu::ZavuvivivuAction* action,
                   int line);
void emitStringImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuString* text, zavuvivivu::ZavuvivivuString* channel, zavuvivivu::ZavuvivivuAction* action,
                    int line);

// --- instances, stacks, profiling and scheduling ---
void spawnImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuAction* target, zavuvivivu::ZavuvivivuValue* args, zavuvivivu::ZavuvivivuAction* action, int line);
void spawnToImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuContext* context, zavuvivivu::ZavuvivivuAction* target, zavuvivivu::ZavuvivivuValue* args,
                 zavuvivivu::ZavuvivivuAction* action, int line);
// Copies count slots from values to slots index onward of the value stack
// whose base pointer is at base (overlap allowed; nothing for a null base or
// count 0).
void stackStoreImpl(zavuvivivu::ZavuvivivuValue** base, long index, zavuvivivu::ZavuvivivuValue* values, long count);
// The address of slot index of that value stack; a null base raises
// "Null object reference" (NullPointerException) into thread's native frames.
zavuvivivu::ZavuvivivuValue* stackLoadImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuValue** base, long index);
// Appends (action, line) to the instance's native stack trace.
void recordStackTraceImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuAction* action, int line);
// Registers action with the profiler once and enters it; the new depth.
unsigned addActionToProfilerImpl(zavuvivivu::MThread* thread, zavuvivivu::ZavuvivivuAction* action);
void removeActionFromProfilerImpl(zavuvivivu::MThread* thread);
void resetProfilerStackImpl(zavuvivivu::MThread* thread, unsigned depth);
// Gives the worker up (suspends the runner) when the instance has run long
// enough in context.
void needsRescheduleImpl(zavuvivivu::MThread* thread, zavuvivivu::Context* context);
// Ends the instance (ROZ `die`, or a stopped monitor); does not return.
[[noreturn]] void stoppedImpl(zavuvivivu::MThread* thread);

}  // extern "C"

}  // namespace com::veloq

#endif
