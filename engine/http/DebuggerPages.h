// The debugger's pages, bound to their paths by the route table of
// DebugHTTPHandlers.cpp: the debugger switch, breakpoints, break-on-errors
// and execution control (DebuggerControlPages.cpp), the contexts with
// their instances and variables (DebuggerContextsPage.cpp), and where
// execution stands: progress, running, waits, stack and locals
// (DebuggerProgressPages.cpp). Each takes the request (borrowed) and
// returns a new response; failures it does not answer itself are mapped by
// SimpleHTTPHandler.
//
// Thread safety: pages run on several connection threads at once and meet
// the engine only through the debugger facade and the synchroniser.
#ifndef VQENGINE_HTTP_DEBUGGERPAGES_H
#define VQENGINE_HTTP_DEBUGGERPAGES_H

#include "http/DebugHTTPSupport.h"

namespace com::veloq {
class POXFormatter;
}

namespace com::veloq::zavuvivivu {

class InterpreterState;

// A new 200 response holding the progress document of every context.
HTTPResponse* debugProgressFormatAllContexts(bool paused);
// Writes one "contextprogress" map of state; the caller holds the state's
// data lock for reading.
void debugProgressFormatResponse(InterpreterState* state, POXFormatter& formatter, bool paused);
// Waits until the engine stops, at most timeoutMillis (negative: no limit).
HTTPResponse* debugProgressWaitFn(long timeoutMillis);

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::pages {

// --- state, breakpoints, execution control ---
HTTPResponse* debugTopRedirectFn(HTTPRequest* request);
HTTPResponse* debugStateGetFn(HTTPRequest* request);
HTTPResponse* debugStatePutFn(HTTPRequest* request);
HTTPResponse* debugStateDelFn(HTTPRequest* request);
HTTPResponse* debugBreakpointGetFn(HTTPRequest* request);
HTTPResponse* debugBreakpointLocationGetFn(HTTPRequest* request);
HTTPResponse* debugBreakpointLocationPutFn(HTTPRequest* request);
HTTPResponse* debugBreakpointLocationDelFn(HTTPRequest* request);
HTTPResponse* debugBreakpointErrorsGetFn(HTTPRequest* request);
HTTPResponse* debugBreakpointErrorsPutFn(HTTPRequest* request);
HTTPResponse* debugBreakpointErrorsDelFn(HTTPRequest* request);
HTTPResponse* debugBreakpointEventPutFn(HTTPRequest* request);
HTTPResponse* debugBreakpointEventDelFn(HTTPRequest* request);
// The pages that are not offered yet, for every method of their rows.
HTTPResponse* notImplementedFn(HTTPRequest* request);
HTTPResponse* debugProgressRunPutFn(HTTPRequest* request);
HTTPResponse* debugProgressStopPutFn(HTTPRequest* request);
HTTPResponse* debugProgressStepPutFn(HTTPRequest* request);
HTTPResponse* debugProgressStepoutPutFn(HTTPRequest* request);
HTTPResponse* debugProgressStepoverPutFn(HTTPRequest* request);

// --- contexts, their instances and variables ---
HTTPResponse* contextsGetFn(HTTPRequest* request);

// --- progress, waits, stack, locals ---
HTTPResponse* debugProgressRedirGetFn(HTTPRequest* request);
HTTPResponse* debugProgressGetFn(HTTPRequest* request);
HTTPResponse* debugProgressRunningGetFn(HTTPRequest* request);
HTTPResponse* debugProgressWaitGetFn(HTTPRequest* request);
HTTPResponse* debugProgressWaitPutFn(HTTPRequest* request);
HTTPResponse* debugProgressStackGetFn(HTTPRequest* request);
HTTPResponse* debugProgressLocalsGetFn(HTTPRequest* request);

// The shared first check of the execution and progress pages: a new 422
// "Debugger is disabled" when the debugger is off, else null.
HTTPResponse* refuseWhenDisabled();

}  // namespace com::veloq::zavuvivivu::pages

#endif
