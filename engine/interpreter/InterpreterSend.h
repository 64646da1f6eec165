// InterpreterSend: the work of the sending and printing instructions that
// is not dispatch: the copy a route puts on the context's fast track, the
// application-log lines of sends that block, and writing a printed line.
// The instruction handlers (StandardInterpreterSend.inc,
// StandardInterpreterLog.inc) call these; the destinations (contexts,
// channel subscriptions) do the delivery.
//
// Thread safety: on the thread that runs the context.
#ifndef VQENGINE_INTERPRETER_INTERPRETERSEND_H
#define VQENGINE_INTERPRETER_INTERPRETERSEND_H

namespace com::veloq::zavuvivivu {

class BaseContinuation;
class Context;
class MThread;
class ZavuvivivuAction;
class ZavuvivivuEvent;

namespace InterpreterSend {

// Routes event from thread's action in context: checks that it may be
// routed (MethodRuntimeError "IllegalArgumentException" otherwise, with
// nothing copied), copies it into the context's current pile, writes the
// "routing" line of the application log when it is on, gives the copy the
// transport mode of a routed event (1, external, when the original came
// from outside: modes 1, 2 or 4; else 0) and puts it on the context's fast
// track. next is the position after the instruction.
void route(ZavuvivivuEvent* event, Context* context, MThread* thread, ZavuvivivuAction* action,
           const unsigned char* next);
// The same for code that knows the statement's source line (native code).
void routeAtLine(ZavuvivivuEvent* event, Context* context, MThread* thread, ZavuvivivuAction* action, unsigned line);

// Writes "emit blocked: <what blocking waits for>" to the application log
// when it is on (the continuation's text is made only then).
void logEmitBlocked(BaseContinuation* blocking, Context* context, MThread* thread, ZavuvivivuAction* action,
                    const unsigned char* next);
void logEmitBlockedAtLine(BaseContinuation* blocking, Context* context, MThread* thread, ZavuvivivuAction* action,
                          unsigned line);

// Writes text and a newline to standard output in one call; converted to
// UTF-8 first when standard output is a console. On a pipe that nobody
// reads the line is dropped and counted (logging::StandardStreamWriter).
void print(const char* text);

}  // namespace InterpreterSend

}  // namespace com::veloq::zavuvivivu

#endif
