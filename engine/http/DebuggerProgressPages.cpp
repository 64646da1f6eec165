// The pages that tell a debugger client where execution stands: progress
// of every context, whether the engine runs, waits for a stop, and the
// stack and locals of a stopped context.
#include <climits>
#include <cstdlib>
#include <optional>
#include <list>
#include <string>
#include <vector>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "http/ContextPages.h"
#include "interpreter/DebuggerFacade.h"
#include "http/DebuggerPages.h"
#include "http/HTTPResponses.h"
#include "http/POXReader.h"
#include "interpreter/InterpreterState.h"
#include "execution/ZavuvivivuSynch.h"
#include "logging/MultiReaderSingleWriter.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "threads/AutoMutex.h"
#include "threads/Thread.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kStackPath = "/zavuvivivu/debug/progress/stack";
constexpr const char* kLocalsPath = "/zavuvivivu/debug/progress/locals";
// A wait request without its timeout waits this long for a stop.
constexpr long kDefaultWaitMillis = 2000;

HTTPResponse* unprocessable(const std::string& reason) {
  return setDebugErrorResponse(new HTTPUnprocessableEntity(reason));
}

HTTPResponse* unprocessable(const std::exception& error) {
  const char* text = error.what();
  return unprocessable(text != nullptr ? text : "Unprocessable Entity");
}

// A package member's source is named "<package>.viz/<member>": only the
// member part is shown. A name that ends within the separator shows empty.
std::string shownFilename(const std::string& name) {
  const size_t viz = name.find(".viz");
  if (viz == std::string::npos) return name;
  return name.substr(std::min(viz + 5, name.size()));
}

// "filename", "filehash" and, for a package member, "cdpfilename" of
// source (empty texts when there is none).
void writeSource(POXFormatter& out, const CodeSource* source) {
  out.appendProperty("filename", source != nullptr ? shownFilename(source->getFilename()).c_str() : "");
  out.appendProperty("filehash", source != nullptr ? source->getHash() : "");
  if (source != nullptr && source->isPackageMember()) {
    const CDPackage::Ref package = source->getPackage();
    if (package) out.appendProperty("cdpfilename", package->getName().c_str());
  }
}

// The line of the code position just before the state's position; at the
// first position, the line of the first entry.
unsigned long currentLine(InterpreterState* state) {
  const ZavuvivivuAction* action = state->action;
  if (action == nullptr || action->debugInfo.count() == 0) return 0;
  const unsigned position = state->position();
  const size_t at = position == 0 ? 0 : std::min<size_t>(position - 1, action->debugInfo.count() - 1);
  return action->debugInfo[at].line;
}

void writeShortEntry(POXFormatter& out, Context& context) {
  out.startMap("contextprogress");
  out.appendProperty("context", context.getName().c_str());
  out.appendProperty("contextid", static_cast<unsigned long>(context.getContextId()));
  out.appendProperty("paused", false);
  out.endMap();
}

}  // namespace

// One "contextprogress" map of state; the caller holds its data lock for
// reading.
void debugProgressFormatResponse(InterpreterState* state, POXFormatter& out, bool paused) {
  MThread* instance = state->thread;
  Context* context = instance != nullptr ? instance->getContext() : nullptr;
  const ZavuvivivuAction* action = state->action;
  const ZavuvivivuTypeDependent* owner = action != nullptr ? action->getOwner() : nullptr;
  out.startMap("contextprogress");
  out.appendProperty("context", context != nullptr ? context->getName().c_str() : "");
  out.appendProperty("contextid", static_cast<unsigned long>(context != nullptr ? context->getContextId() : 0));
  out.appendProperty("paused", paused);
  out.appendProperty("owner", owner != nullptr ? owner->getFullName().c_str() : "");
  out.appendProperty("type", dynamic_cast<const Monitor*>(owner) != nullptr ? "monitor" : "event");
  out.appendProperty("action", action != nullptr ? action->getName().c_str() : "");
  out.appendProperty("instance", static_cast<unsigned long>(instance != nullptr ? instance->getId() : 0));
  const Monitor* monitor = instance != nullptr ? instance->getMonitor() : nullptr;
  out.appendProperty("monitor", monitor != nullptr ? monitor->getFullName().c_str() : "");
  writeSource(out, owner != nullptr ? owner->getSource() : nullptr);
  out.appendProperty("reason", globalthreadsynch->reason.load(std::memory_order_acquire));
  out.appendProperty("line", currentLine(state));
  out.endMap();
}

// The progress document of every context.
HTTPResponse* debugProgressFormatAllContexts(bool paused) {
  std::vector<Context::ContextRef> contexts;
  Context::getContexts(contexts, "debugProgressFormatAllContexts");
  return documentResponse([&](POXFormatter& out) {
    out.startList("progress");
    for (const Context::ContextRef& context : contexts) {
      InterpreterState* state = context->getCurrentInterpreterState();
      if (state == nullptr) {
        writeShortEntry(out, *context);
        continue;
      }
      MultiReaderSingleWriter& data = *state->dataLock();
      data.readLock(false, false);
      AutoReaderWriter held(data, AutoReaderWriter::kRead);
      debugProgressFormatResponse(state, out, paused);
    }
    out.endList();
  });
}

namespace {

HTTPResponse* reasonResponse(HTTPResponse* response, const char* reason) {
  POXFormatter out(kDebuggerStylesheet);
  out.startMap("veloq-response");
  out.appendProperty("reason", reason);
  out.endMap();
  response->setBody(out.getString());
  return response;
}

// The answer of a wait that found the engine stopped; the caller holds
// commandLock, and release() lets it go once the stop state has been read.
template <typename Release>
HTTPResponse* stoppedAnswer(Release release) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  Context* context = synch.stoppedContext.load(std::memory_order_acquire);
  if (context == nullptr) {
    HTTPResponse* answer = reasonResponse(new HTTPResponse(), synch.reason.load(std::memory_order_acquire));
    release();
    return answer;
  }
  InterpreterState* state = context->getCurrentInterpreterState();
  if (state == nullptr) {
    release();
    return setDebugErrorResponse(new HTTPExceptionResponse(503, "Could not inspect stopped thread", "text/xml"));
  }
  MultiReaderSingleWriter& data = *state->dataLock();
  data.readLock(false, false);
  AutoReaderWriter held(data, AutoReaderWriter::kRead);
  release();
  return documentResponse([&](POXFormatter& out) { debugProgressFormatResponse(state, out, true); });
}

}  // namespace

// Waits for the engine to stop; a negative time-out waits without limit.
HTTPResponse* debugProgressWaitFn(long timeoutMillis) {
  ZavuvivivuSynch& synch = *globalthreadsynch;
  for (;;) {
    const bool free = synch.restartLock.tryWrite();
    synch.commandLock.lock();
    bool locked = true;
    auto release = [&] {
      if (locked) synch.commandLock.unlock();
      locked = false;
    };
    try {
      if (free) {
        synch.restartLock.writeUnlock();
        const unsigned long deadline =
            timeoutMillis < 0 ? 0 : Platform::sysTime() + static_cast<unsigned long>(timeoutMillis);
        HTTPResponse* answer = nullptr;
        if (synch.wait_break(deadline) && synch.stopped.load(std::memory_order_acquire)) {
          answer = stoppedAnswer(release);
        } else {
          answer = reasonResponse(new HTTPTryAgain(nullptr), "not-suspended");
        }
        release();
        return answer;
      }
      if (synch.stopped.load(std::memory_order_acquire)) return stoppedAnswer(release);
    } catch (...) {
      release();
      throw;
    }
    // A stopper or a mode switch is taking its locks.
    release();
    Thread::yield();
  }
}

namespace pages {

HTTPResponse* debugProgressRedirGetFn(HTTPRequest* request) { return redirectToDirectory(request); }

HTTPResponse* debugProgressGetFn(HTTPRequest*) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  ZavuvivivuSynch& synch = *globalthreadsynch;
  for (;;) {
    if (synch.restartLock.tryWrite()) {
      AutoReaderWriter restart(synch.restartLock, AutoReaderWriter::kWrite);
      synch.pauseInterpreters();
      // Released after restartLock, as every stopper lets the engine go.
      struct ModeRelease {
        ~ModeRelease() { globalthreadsynch->modeLock.writeUnlock(); }
      } mode;
      HTTPResponse* answer = debugProgressFormatAllContexts(false);
      restart.setSide(AutoReaderWriter::kNone);
      synch.restartLock.writeUnlock();
      return answer;
    }
    {
      AutoMutex command(&synch.commandLock);
      if (synch.stopped.load(std::memory_order_acquire)) return debugProgressFormatAllContexts(true);
    }
    Thread::yield();
  }
}

HTTPResponse* debugProgressRunningGetFn(HTTPRequest*) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  return createSinglePropertyResponse("running", DebuggerFacade::atBreakpoint() ? "false" : "true");
}

HTTPResponse* debugProgressWaitGetFn(HTTPRequest*) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  return debugProgressWaitFn(-1);
}

HTTPResponse* debugProgressWaitPutFn(HTTPRequest* request) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  POXReader reader(request->getBody());
  const auto* map = dynamic_cast<const POXMap*>(reader.getRoot());
  if (map == nullptr) throw POXReaderException("Expecting a \"map\" root element");
  if (map->getName() != "veloq-request") throw RequestReaderException("Expecting element named veloq-request");
  const POXProperty* timeout = map->getProperty("timeout", true);
  if (timeout == nullptr) return debugProgressWaitFn(kDefaultWaitMillis);
  const std::string& text = timeout->getValue();
  const std::optional<long long> millis = wholeInteger(text, INT_MIN, INT_MAX);
  if (!millis) {
    return unprocessable("Could not parse timeout '" + text + "': " + wholeIntegerFault(text, INT_MIN, INT_MAX));
  }
  return debugProgressWaitFn(static_cast<long>(*millis));
}

HTTPResponse* debugProgressStackGetFn(HTTPRequest* request) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  std::vector<std::string> components;
  getURIComponents(request, kStackPath, components);
  if (components.size() == 1) return redirectToDirectory(request);
  if (components.size() > 2) return setDebugErrorResponse(new HTTPNotFound());
  try {
    const auto [id, name] = parseContextName(components[1]);
    std::list<stack_tuple> frames;
    long contextId = 0;
    if (!id.empty()) {
      DebuggerFacade::getContextStackById(id, frames);
      contextId = static_cast<long>(wholeInteger(id, INT32_MIN, INT32_MAX).value_or(0));
    } else {
      contextId = static_cast<long>(DebuggerFacade::getContextStack(name, frames));
    }
    return documentResponse([&](POXFormatter& out) {
      out.startList("stack");
      out.appendProperty("contextid", contextId);
      for (const stack_tuple& frame : frames) {
        out.startMap("stackframe");
        out.appendProperty("owner", frame.owner.c_str());
        out.appendProperty("type", frame.ownerType.c_str());
        out.appendProperty("action", frame.action.c_str());
        out.appendProperty("lineno", static_cast<unsigned long>(frame.line));
        writeSource(out, frame.source.get());
        out.endMap();
      }
      // A stack without frames names no instance.
      if (!frames.empty()) {
        out.appendProperty("monitor", frames.back().monitor.c_str());
        out.appendProperty("mthreadid", static_cast<unsigned long>(frames.back().mthreadid));
      }
      out.endList();
    });
  } catch (const DebuggerFacadeException& error) {
    return unprocessable(error);
  }
}

HTTPResponse* debugProgressLocalsGetFn(HTTPRequest* request) {
  if (HTTPResponse* refused = refuseWhenDisabled()) return refused;
  std::vector<std::string> components;
  getURIComponents(request, kLocalsPath, components);
  if (components.size() == 1) return redirectToDirectory(request);
  if (components.size() > 2) return setDebugErrorResponse(new HTTPNotFound());
  std::string address;
  std::string frameText;
  if (!components[1].empty()) {
    std::vector<std::string> pieces;
    split(components[1], pieces, ";");
    if (pieces.size() > 2) return unprocessable("Too many URI parameters: " + components[1]);
    address = pieces[0];
    if (pieces.size() == 2) frameText = pieces[1];
  }
  uint32_t frame = 0;
  // Frame numbers read as instance ids do.
  if (!frameText.empty() && !parseInstanceId(frameText, frame)) {
    return unprocessable("Invalid stack frame id: " + frameText);
  }
  try {
    const auto [id, name] = parseContextName(address);
    std::list<DebuggerFacade::LocalEntry> variables;
    if (!id.empty()) {
      DebuggerFacade::getLocalsById(id, frame, variables);
    } else {
      DebuggerFacade::getLocals(name, frame, variables);
    }
    return documentResponse([&](POXFormatter& out) {
      out.startList("locals");
      for (const auto& [varName, type, value] : variables) {
        out.startMap("variable");
        out.appendProperty("name", varName.c_str());
        out.appendProperty("type", type.c_str());
        out.appendProperty("value", value.c_str());
        out.endMap();
      }
      out.endList();
    });
  } catch (const DebuggerFacadeException& error) {
    return unprocessable(error);
  }
}

}  // namespace pages

}  // namespace com::veloq::zavuvivivu
