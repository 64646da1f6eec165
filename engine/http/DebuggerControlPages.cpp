// The pages that change the debugger's state: the switch, breakpoints,
// break-on-errors and execution control.
#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "interpreter/DebuggerFacade.h"
#include "http/DebuggerPages.h"
#include "http/POXReader.h"
#include "http/StopZavuvivivuJob.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/CustomLogger.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/WholeNumber.h"
#include "threads/ThreadPoolBase.h"
#include "execution/BreakpointRegistry.h"

namespace com::veloq::zavuvivivu::pages {

namespace {

using logging::LoggingService;

constexpr const char* kLocationPath = "/zavuvivivu/debug/breakpoint/location";

HTTPResponse* unprocessable(const std::string& reason) {
  return setDebugErrorResponse(new HTTPUnprocessableEntity(reason));
}

HTTPResponse* unprocessable(const std::exception& error) {
  const char* text = error.what();
  return unprocessable(text != nullptr ? text : "Unprocessable Entity");
}

// One "filebreakpoint" map of the iterator's current breakpoint.
void writeBreakpoint(POXFormatter& out, const BreakpointIterator& at, bool withOnce) {
  out.startMap("filebreakpoint");
  if (at.getFilename() != nullptr) out.appendProperty("filename", at.getFilename());
  if (at.getFilehash() != nullptr) out.appendProperty("filehash", at.getFilehash());
  if (at.getAction() != nullptr) out.appendProperty("action", at.getAction());
  if (at.getOwner() != nullptr) out.appendProperty("owner", at.getOwner());
  out.appendProperty("line", static_cast<unsigned long>(at.getLine()));
  out.appendProperty("id", static_cast<unsigned long>(at.getId()));
  if (withOnce && at.once()) out.appendProperty("breakonce", "true");
  out.endMap();
}

HTTPResponse* breakpointList(bool withOnce) {
  std::unique_ptr<BreakpointIterator> all(globalthreadsynch->breakpoints->getBreakpoints());
  return documentResponse([&](POXFormatter& out) {
    out.startList("breakpoints");
    for (; all->valid(); all->next()) writeBreakpoint(out, *all, withOnce);
    out.endList();
  });
}

// The breakpoint id a location path's segment spells: decimal digits from
// end to end, within the 32 bits the registry numbers by, as the lists
// write it; 0 (which no breakpoint has) for anything else, so that a
// segment such as "4x" or "4294967299" never names another breakpoint.
unsigned locationId(const std::vector<std::string>& components) {
  if (components.size() < 2) return 0;
  const std::string& segment = components[1];
  if (segment.empty() || segment.front() < '0' || segment.front() > '9') return 0;
  return static_cast<unsigned>(wholeUnsigned(segment, 1, UINT32_MAX).value_or(0));
}

unsigned locationId(HTTPRequest* request) {
  std::vector<std::string> components;
  getURIComponents(request, kLocationPath, components);
  return locationId(components);
}

// The reader of a request body that must be a "veloq-request" map.
const POXMap& requestMap(POXReader& reader) {
  const auto* map = dynamic_cast<const POXMap*>(reader.getRoot());
  if (map == nullptr) throw POXReaderException("Expecting a \"map\" root element");
  if (map->getName() != "veloq-request") throw RequestReaderException("Expecting element named veloq-request");
  return *map;
}

// The optional property's text, or null.
const char* optionalText(const POXMap& map, const char* name) {
  const POXProperty* property = map.getProperty(name, true);
  return property != nullptr ? property->getValue().c_str() : nullptr;
}

// Posts a step-family command: 200 when an interpreter stands stopped.
HTTPResponse* stepCommand(unsigned code) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  if (globalthreadsynch->debugger_request(code, true) == 1) return new HTTPDebugEmptyResponse();
  return unprocessable("Not at breakpoint");
}

// Enables or disables; a time-out over the engine's locks answers 408.
HTTPResponse* switchDebugger(bool enable) {
  try {
    if (enable) {
      DebuggerFacade::enableDebugger();
    } else {
      DebuggerFacade::disableDebugger();
    }
  } catch (const LockTimeoutException&) {
    return setDebugErrorResponse(new HTTPTimeout());
  }
  debugLogger().callLogger(LoggingService::WARN, enable ? "Debugging enabled" : "Debugging disabled");
  return new HTTPDebugEmptyResponse();
}

}  // namespace

HTTPResponse* refuseWhenDisabled() {
  if (DebuggerFacade::debuggerState()) return nullptr;
  return unprocessable("Debugger is disabled");
}

HTTPResponse* debugTopRedirectFn(HTTPRequest* request) { return redirectTo(request, "/zavuvivivu/debug/state"); }

HTTPResponse* debugStateGetFn(HTTPRequest*) {
  return createSinglePropertyResponse("debug", DebuggerFacade::debuggerState() ? "true" : "false");
}

HTTPResponse* debugStatePutFn(HTTPRequest*) { return switchDebugger(true); }

HTTPResponse* debugStateDelFn(HTTPRequest*) { return switchDebugger(false); }

HTTPResponse* debugBreakpointGetFn(HTTPRequest*) { return breakpointList(true); }

HTTPResponse* debugBreakpointLocationGetFn(HTTPRequest* request) {
  std::vector<std::string> components;
  getURIComponents(request, kLocationPath, components);
  if (components.size() < 2) return breakpointList(false);
  const unsigned id = locationId(components);
  if (id == 0) return unprocessable("Could not parse ID");
  std::unique_ptr<BreakpointIterator> one(globalthreadsynch->breakpoints->getBreakpoint(id));
  if (!one->valid()) return setDebugErrorResponse(new HTTPNotFound());
  return documentResponse([&](POXFormatter& out) { writeBreakpoint(out, *one, false); });
}

HTTPResponse* debugBreakpointLocationPutFn(HTTPRequest* request) {
  POXReader reader(request->getBody());
  const POXMap& map = requestMap(reader);
  const char* owner = optionalText(map, "owner");
  const char* filehash = optionalText(map, "filehash");
  const char* filename = optionalText(map, "filename");
  const char* action = optionalText(map, "action");
  const char* breakonce = optionalText(map, "breakonce");
  const std::string line = map.getProperty("line")->getValue();
  if (filename == nullptr && filehash == nullptr && (action == nullptr || owner == nullptr)) {
    return unprocessable(
        "Breakpoint not added: Must specify line and one of file name, file hash or owner/action pair.");
  }
  const bool once = breakonce != nullptr && std::string(breakonce) == "true";
  try {
    const vqtl::Vector<unsigned> ids = DebuggerFacade::addBreakpoint(owner, action, filename, filehash,
                                                                     line.c_str(), once);
    return documentResponse([&](POXFormatter& out) {
      out.startList("ids");
      // The last placed first.
      for (size_t i = ids.count(); i-- > 0;) out.appendProperty("id", static_cast<unsigned long>(ids[i]));
      out.endList();
    });
  } catch (const std::exception& error) {
    return unprocessable(error);
  }
}

HTTPResponse* debugBreakpointLocationDelFn(HTTPRequest* request) {
  const unsigned id = locationId(request);
  if (id == 0) return unprocessable("Could not parse ID");
  try {
    if (DebuggerFacade::removeBreakpoint(id)) {
      return new HTTPDebugEmptyResponse();
    }
    return unprocessable("No Such Breakpoint");
  } catch (const std::exception& error) {
    return unprocessable(error);
  }
}

HTTPResponse* debugBreakpointErrorsGetFn(HTTPRequest*) {
  return createSinglePropertyResponse("breakonerrors", globalthreadsynch->breakOnErrors.load() ? "true" : "false");
}

HTTPResponse* debugBreakpointErrorsPutFn(HTTPRequest*) {
  globalthreadsynch->breakOnErrors.store(true, std::memory_order_release);
  return new HTTPDebugEmptyResponse();
}

HTTPResponse* debugBreakpointErrorsDelFn(HTTPRequest*) {
  globalthreadsynch->breakOnErrors.store(false, std::memory_order_release);
  return new HTTPDebugEmptyResponse();
}

HTTPResponse* debugBreakpointEventPutFn(HTTPRequest* request) {
  POXReader reader(request->getBody());
  getSinglePropertyRequest(reader, "eventexpression");
  return notImplementedFn(request);
}

HTTPResponse* debugBreakpointEventDelFn(HTTPRequest* request) { return debugBreakpointEventPutFn(request); }

HTTPResponse* notImplementedFn(HTTPRequest*) { return setDebugErrorResponse(new HTTPNotImplementedResponse()); }

HTTPResponse* debugProgressRunPutFn(HTTPRequest*) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  globalthreadsynch->debugger_request(ZavuvivivuSynch::DEBUG_RUN, true);
  return new HTTPDebugEmptyResponse();
}

HTTPResponse* debugProgressStopPutFn(HTTPRequest*) {
  // Made on the first stop request, enabled or not; ends with the process.
  static ThreadPoolBase pool("Stop Zavuvivivu Pool", 6, ThreadAttr());
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  pool.runJob(new StopZavuvivivuJob());
  return new HTTPDebugEmptyResponse();
}

HTTPResponse* debugProgressStepPutFn(HTTPRequest*) { return stepCommand(ZavuvivivuSynch::DEBUG_STEP); }

HTTPResponse* debugProgressStepoutPutFn(HTTPRequest*) { return stepCommand(ZavuvivivuSynch::DEBUG_STEPOUT); }

HTTPResponse* debugProgressStepoverPutFn(HTTPRequest*) { return stepCommand(ZavuvivivuSynch::DEBUG_STEPOVER); }

}  // namespace com::veloq::zavuvivivu::pages
