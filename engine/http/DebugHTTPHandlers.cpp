#include "http/DebugHTTPHandlers.h"

#include "execution/ZavuvivivuSynch.h"
#include "http/CodePages.h"
#include "http/DebuggerPages.h"
#include "http/SimpleHTTPHandler.h"
#include "net/HTTPConnectionHandler.h"

namespace com::veloq::zavuvivivu {

namespace {

using namespace pages;

// The pages the debugger does not offer answer 501 Not Implemented; each
// keeps its own name, so every row of the table reads alike.
constexpr PageFunction debugBreakpointAllEventsGetFn = notImplementedFn;
constexpr PageFunction debugBreakpointAllEventsPutFn = notImplementedFn;
constexpr PageFunction debugBreakpointAllEventsDelFn = notImplementedFn;
constexpr PageFunction debugBreakpointMonitorEntryGetFn = notImplementedFn;
constexpr PageFunction debugBreakpointMonitorEntryPutFn = notImplementedFn;
constexpr PageFunction debugBreakpointMonitorEntryDelFn = notImplementedFn;
constexpr PageFunction debugBreakpointEventGetFn = notImplementedFn;
constexpr PageFunction debugWatchGetFn = notImplementedFn;
constexpr PageFunction debugWatchPutFn = notImplementedFn;
constexpr PageFunction debugWatchDelFn = notImplementedFn;
constexpr PageFunction debugProgressCompletePutFn = notImplementedFn;
constexpr PageFunction debugProgressPumpPutFn = notImplementedFn;
constexpr PageFunction debugProgressFlushPutFn = notImplementedFn;
constexpr PageFunction debugEvalPutFn = notImplementedFn;

struct Route {
  const char* path;
  // The row also serves every URI that begins with path.
  bool prefix;
  PageFunction get;
  PageFunction put;
  PageFunction del;
  PageFunction post;
};

const Route handlers[] = {
    {"/zavuvivivu/debug", false, debugTopRedirectFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/", false, debugTopRedirectFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/state", false, debugStateGetFn, debugStatePutFn, debugStateDelFn, nullptr},
    {"/zavuvivivu/debug/breakpoint", false, debugBreakpointGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/breakpoint/location", true, debugBreakpointLocationGetFn, debugBreakpointLocationPutFn,
     debugBreakpointLocationDelFn, nullptr},
    {"/zavuvivivu/debug/breakpoint/errors", false, debugBreakpointErrorsGetFn, debugBreakpointErrorsPutFn,
     debugBreakpointErrorsDelFn, nullptr},
    {"/zavuvivivu/debug/breakpoint/all-events", false, debugBreakpointAllEventsGetFn, debugBreakpointAllEventsPutFn,
     debugBreakpointAllEventsDelFn, nullptr},
    {"/zavuvivivu/debug/breakpoint/monitor-entry", false, debugBreakpointMonitorEntryGetFn,
     debugBreakpointMonitorEntryPutFn, debugBreakpointMonitorEntryDelFn, nullptr},
    {"/zavuvivivu/debug/breakpoint/event", true, debugBreakpointEventGetFn, debugBreakpointEventPutFn,
     debugBreakpointEventDelFn, nullptr},
    {"/zavuvivivu/debug/watch", false, debugWatchGetFn, debugWatchPutFn, debugWatchDelFn, nullptr},
    {"/zavuvivivu/debug/progress", false, debugProgressRedirGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/", false, debugProgressGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/running", false, debugProgressRunningGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/run", false, nullptr, debugProgressRunPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/stop", false, nullptr, debugProgressStopPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/step", false, nullptr, debugProgressStepPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/stepout", false, nullptr, debugProgressStepoutPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/stepover", false, nullptr, debugProgressStepoverPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/complete", false, nullptr, debugProgressCompletePutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/pump", false, nullptr, debugProgressPumpPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/flush", false, nullptr, debugProgressFlushPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/wait", false, debugProgressWaitGetFn, debugProgressWaitPutFn, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/stack", true, debugProgressStackGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/progress/locals", true, debugProgressLocalsGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/contexts", true, contextsGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/listeners", false, listenersGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/queues", true, queuesGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/debug/eval", false, nullptr, debugEvalPutFn, nullptr, nullptr},
    {"/zavuvivivu/code/hash", true, vuzezezovuverHashGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/code/path", true, vuzezezovuverPathGetFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/code/map", true, vuzezezovuverCodeLookupGetFn, vuzezezovuverCodeLookupPutFn, nullptr, nullptr},
    {"/zavuvivivu/code/list", false, vuzezezovuverListFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/code", false, vuzezezovuverListRedirectFn, nullptr, nullptr, nullptr},
    {"/zavuvivivu/code/inject", false, vuzezezovuverInjectGetFn, vuzezezovuverInjectFn, nullptr, vuzezezovuverInjectFn},
    {nullptr, false, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

void initDebugHTTPHandlers(logging::TreeLoggingService* service) {
  installDebugLogger(service);
  HTTPConnectionHandler* server = HTTPConnectionHandler::getSingleton();
  for (const Route* row = handlers; row->path != nullptr; ++row) {
    // Registered for the life of the process.
    server->registerRequestHandler(row->path, new SimpleHTTPHandler(row->get, row->put, row->del, row->post),
                                   row->prefix);
  }
}

void interruptAllDebugWaits() { globalthreadsynch->interrupt_waits(); }

}  // namespace com::veloq::zavuvivivu
