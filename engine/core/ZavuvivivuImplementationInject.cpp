// The engine's inject paths: ROZ text, VIZ packages and Java application
// archives. Each is one step against clock ticks: under timeTickLock the
// pending ticks are delivered first, then everything the injection made
// reaches the main context's queue before any later tick (a package's
// event members aside: they are played as a client's events). Problems
// reach the caller as text, never as exceptions of their own.
#include <cstring>
#include <exception>
#include <optional>
#include <sstream>
#include <string>

#include "types/CDPackage.h"
#include "types/CodeSource.h"
#include "compiler/MonCompiler.h"
#include "core/ClientIntake.h"
#include "core/InitInjectThread.h"
#include "execution/JavaHooks.h"
#include "execution/PersistenceThread.h"
#include "execution/ReplayWriter.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "execution/SchedulableQueue.h"
#include "execution/StallWatch.h"
#include "interpreter/DebuggerFacade.h"
#include "logging/LoggingService.h"
#include "platform/FreeMemory.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/BoundedWait.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;

const char* displayName(const char* fileName) {
  return fileName != nullptr && *fileName != '\0' ? fileName : "<unknown>";
}

// Takes timeTickLock and delivers the ticks the input contexts hold back,
// so that they precede what the injection queues.
class TickStep {
 public:
  TickStep() : held_(&ZavuvivivuImplementation::timeTickLock) { Context::injectPendingTimeTicksOnAllInput(); }

 private:
  AutoMutex held_;
};

bool replayOpen() { return ZavuvivivuImplementation::replayWriter.load() != nullptr; }

// Whether a client waits for the injection's answer: none waits for the
// initialisation list's files.
bool clientWaits() { return ZavuvivivuImplementation::isInitInjectThread.get() == nullptr; }

// The end of the server's line of a refused injection.
const char* reportedTo() { return clientWaits() ? " (error reported to client)" : ""; }

// A compilation whose problems' lines say where they went.
void noteWhoWaits(MonCompiler& compiler) {
  if (!clientWaits()) compiler.setNoClient();
}

// Queues each executor on the main context, in order. The queue takes over
// each reference; should the main context be gone, the rest are released.
void injectIntoMain(vqtl::Vector<Executor*>& executors) {
  Context* main = Context::getMainContext();
  const bool replay = replayOpen();
  for (unsigned long i = 0; i < executors.count(); ++i) {
    if (main != nullptr) {
      main->inject(executors[i], replay);
    } else {
      executors[i]->decrExecRefCount();
    }
  }
  executors.setCount(0);
  if (main == nullptr) throw ZavuvivivuException("Zavuvivivu is shutting down", "OtherInternalException");
}

// Releases executors a failed injection did not hand on.
void releaseAll(vqtl::Vector<Executor*>& executors) {
  for (unsigned long i = 0; i < executors.count(); ++i) executors[i]->decrExecRefCount();
  executors.setCount(0);
}

// Concludes a parsed compilation, reports its problems (each with prefix)
// and queues what it made on the main context.
void concludeAndInject(MonCompiler& compiler, ZavuvivivuInterface::TextList& warnings,
                       ZavuvivivuInterface::TextList& errors, const std::string& prefix) {
  vqtl::Vector<Executor*> executors = compiler.conclude();
  // A compile that the stop cut short, by the test that asks whether its
  // client still waits, is the stop's refusal, not its client's going.
  if (compiler.abandoned() && ClientIntake::cutsThisThread()) {
    releaseAll(executors);
    throw ClientIntake::Closed(0);
  }
  try {
    vqtl::Vector<std::string> compilerWarnings;
    vqtl::Vector<std::string> compilerErrors;
    compiler.reportProblems(compilerWarnings, compilerErrors);
    for (unsigned long i = 0; i < compilerWarnings.count(); ++i) warnings.push_back(prefix + compilerWarnings[i]);
    for (unsigned long i = 0; i < compilerErrors.count(); ++i) errors.push_back(prefix + compilerErrors[i]);
    injectIntoMain(executors);
    // A failed compilation leaves nothing behind: its file may be injected
    // again once mended.
    if (compilerErrors.count() == 0) InitInjectThread::noteQueued();
  } catch (...) {
    releaseAll(executors);
    throw;
  }
}

// Passes a ZIVO source to the Java application support under the name
// store's change locks and queues the starter it returns, if any.
void injectJavaSource(const CodeSource::Ref& source, uint32_t byteCount, double startTime) {
  NameStore::Locker changeLocks;
  Executor* starter = javaHooks.injectApplication(source);
  InitInjectThread::noteQueued();
  if (starter == nullptr) return;
  engineLog(LoggingService::INFO, "Injected ZIvo application %s (%s), size %u bytes, injection time %.2f seconds",
            javaHooks.startedApplicationName(starter).c_str(), source->getHash(), byteCount, Platform::sysTimeFloat() - startTime);
  vqtl::Vector<Executor*> executors;
  executors.add(starter);
  injectIntoMain(executors);
}

}  // namespace

namespace {

// An injection the server refuses for what holds it (a context the
// debugger holds, or one that does not give way): the client's answer and
// a WARN, not an internal error.
class InjectionRefused : public ZavuvivivuException {
 public:
  explicit InjectionRefused(const std::string& why) : ZavuvivivuException(why, "OtherInternalException") {}
};

// What an injection makes must not fall into a snapshot already under way:
// with persistence, each injection starts after a snapshot of its own. None
// is taken while the debugger holds a context, so the injection is refused
// at once instead of waiting for it; nor while a context does not give way,
// which the refusal names.
void waitForSnapshot() {
  if (ZavuvivivuImplementation::currentPersistenceThread()) {
    const std::string held = DebuggerFacade::heldRefusal("nothing is injected");
    if (!held.empty()) throw InjectionRefused(held);
  }
  const std::string refused = ZavuvivivuImplementation::snapshotNow();
  if (!refused.empty()) throw InjectionRefused(refused + ": nothing is injected");
}

// The end of a refusal that names a context that does not give way.
constexpr const char* kRunsOn =
    ", as a unit of work there runs on without giving way (an action that loops, a call that blocks): nothing is "
    "injected";

// What was queued on main before the injection runs first, however long
// main's queue; but where main stalls (see StallWatch) for as long as a
// snapshot waits for a context, the injection is refused naming it.
void drainMain(Context& main) {
  StallWatch watch(persistence::PersistenceThread::kGiveUp, &main);
  if (!watch.take(*main.queueDrainMarker())) {
    if (SchedulableQueue::shutdownRequested.load()) {
      throw ZavuvivivuException("Zavuvivivu is shutting down", "OtherInternalException");
    }
    throw InjectionRefused("the injection waits for context \"" + main.getName() + "\"" + kRunsOn);
  }
}

// A compilation's working memory (the parse and its texts, about as much
// again as the types it declares keep) is freed when it ends, but the
// allocator keeps the pages it took, among those of what the compilation
// made: a server that was given 20,000 types in one file stayed at the
// compilation's peak. After an injection of at least this many bytes what
// is free goes back to the system; smaller ones leave little that the next
// compilation would not reuse, and are not made to wait for the walk over
// the heap (tens of milliseconds on a heap of hundreds of megabytes).
constexpr uint64_t kGiveBackAfterBytes = 32 * 1024;

void giveBackWorkingMemory(uint64_t injectedBytes) {
  if (injectedBytes >= kGiveBackAfterBytes) com::veloq::releaseFreeMemory();
}

}  // namespace

void ZavuvivivuImplementation::preInject() {
  Context* main = Context::getMainContext();
  if (main == nullptr || Context::bookKeepingJobs.load() == nullptr ||
      SchedulableQueue::shutdownRequested.load()) {
    throw ZavuvivivuException("Zavuvivivu is shutting down", "OtherInternalException");
  }
  // Twice: what the first drain ran may have queued more on the main
  // context. While the debugger holds the engine nothing drains.
  if (!DebuggerFacade::atBreakpoint()) {
    drainMain(*main);
    drainMain(*main);
  }
  {
    // A deletion under way waits for every context, and gives up on one
    // that stalls as the drain does.
    StallWatch watch(persistence::PersistenceThread::kGiveUp);
    if (!NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted(&watch)) {
      if (!watch.stalled().empty()) {
        throw InjectionRefused("a deletion under way waits for context " + watch.stalled() + kRunsOn);
      }
      if (SchedulableQueue::shutdownRequested.load()) {
        throw ZavuvivivuException("Zavuvivivu is shutting down", "OtherInternalException");
      }
      throw InjectionRefused(
          "a deletion under way does not end, and no context works towards its end (an output receiver that does not "
          "take its events holds it, or its own work is long): nothing is injected");
    }
  }
  if (!DebuggerFacade::atBreakpoint()) drainMain(*main);
  Context::flushDeadQueue();
}

void ZavuvivivuImplementation::injectMonitor(const char* text, TextList& warnings, TextList& errors,
                                             const char* fileName) {
  const char* body = text != nullptr ? text : "";
  const size_t length = std::strlen(body);
  try {
    waitForSnapshot();
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, fileName != nullptr ? fileName : "", body,
                                          static_cast<uint32_t>(length + 1)));
    MonCompiler compiler(source);
    noteWhoWaits(compiler);
    // Parsing takes long and touches no engine state: outside the tick lock.
    engineLog(LoggingService::DEBUG, "Compiling vuzezezovuver from file %s, %zu bytes", displayName(fileName), length);
    compiler.begin();
    // A compile that ends after the stop began, or that the stop cut short
    // as its client's going would, injects nothing, and the client hears
    // why.
    try {
      if (ClientIntake::cutsThisThread()) throw ClientIntake::Closed(0);
      preInject();
      TickStep step;
      if (ReplayWriter* replay = replayWriter.load()) replay->writeVuzezezOvuver(body, fileName);
      concludeAndInject(compiler, warnings, errors, "");
    } catch (const ClientIntake::Closed&) {
      static constexpr const char* kRefused =
          "the server is stopping: it refused the injection, whose compile had not ended when the stop began; "
          "nothing of it was injected";
      engineLog(LoggingService::WARN, "Injection of vuzezezovuver from file %s refused: %s%s", displayName(fileName),
                kRefused, reportedTo());
      errors.push_back(kRefused);
    }
  } catch (const InjectionRefused& e) {
    engineLog(LoggingService::WARN, "Injection of vuzezezovuver from file %s refused: %s%s", displayName(fileName),
              e.what(), reportedTo());
    errors.push_back(e.what());
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Internal error injecting vuzezezovuver: %s", e.what());
    errors.push_back(e.what());
  }
  giveBackWorkingMemory(length);
}

void ZavuvivivuImplementation::injectVIZ(const unsigned char* bytes, uint32_t length, TextList& errors,
                                         TextList& warnings, const char* fileName) {
  const double startTime = Platform::sysTimeFloat();
  try {
    CDPackage::Ref package;
    std::vector<CodeSource::Ref> members;
    std::exception_ptr undecodable;
    bool code = false;
    try {
      package = CDPackage::Ref(new CDPackage(fileName != nullptr ? fileName : "", bytes, length));
      for (uint64_t i = 0; i < package->getFiles().size(); ++i) {
        members.push_back(CodeSource::createSource(package, i));
        code = code || members.back()->getKind() != CodeSource::EVENT;
      }
    } catch (const std::exception&) {
      undecodable = std::current_exception();
    }
    // A package of events alone makes nothing a snapshot could split, and
    // is sent as a client's events are: it waits for no snapshot (nor for
    // the tables a first snapshot makes), nor for the main context.
    if (code || undecodable) waitForSnapshot();
    // The package is recorded whole, whether it decodes or not; its event
    // members are not recorded again.
    if (ReplayWriter* replay = replayWriter.load()) replay->writeVIZ(bytes, length, fileName);
    if (undecodable) std::rethrow_exception(undecodable);

    // Each code member is one step against clock ticks, as other
    // injections are. An event member is played as a client's events are,
    // without the tick lock: it waits for room in full queues, and holding
    // the lock meanwhile would hold engine time and every snapshot behind
    // the backlog that the snapshots are there to keep.
    size_t reached = 0;
    size_t eventErrors = 0;  // of errors, the event members' lines not taken
    // The code members that went in, for the answer of a package of which
    // some did not: the server keeps them, and the same package again is
    // refused for them.
    std::string injectedMembers;
    try {
      for (const CodeSource::Ref& member : members) {
        ++reached;
        if (ClientIntake::cutsThisThread()) throw ClientIntake::Closed(0);
        engineLog(LoggingService::INFO, "Decoded VIZ-packaged file %s (%s), size %u bytes", member->getFilename(),
                  member->getHash(), member->getLength());
        // The main context runs what the code before took in first; a
        // package of events alone waits for no context, as a client's.
        if (code) preInject();
        std::optional<TickStep> step;
        if (member->getKind() != CodeSource::EVENT) step.emplace();
        const std::string prefix = std::string("[") + member->getFilename() + "] ";
        const size_t errorsBefore = errors.size();
        switch (member->getKind()) {
          case CodeSource::VUZEZEZOVUVER: {
            // A member with errors does not stop the members after it.
            MonCompiler compiler(member);
            noteWhoWaits(compiler);
            compiler.begin();
            // A compile that ends after the stop began injects nothing.
            if (ClientIntake::cutsThisThread()) throw ClientIntake::Closed(0);
            concludeAndInject(compiler, warnings, errors, prefix);
            break;
          }
          case CodeSource::ZIVO:
            try {
              injectJavaSource(member, length, startTime);
            } catch (const std::exception& e) {
              errors.push_back(prefix + e.what());
            } catch (...) {
              errors.push_back(prefix + "Unknown exception while injecting ZIvo application from VIZ");
            }
            break;
          case CodeSource::EVENT: {
            std::istringstream in;
            if (member->getContent() != nullptr && member->getLength() > 0) {
              in.str(std::string(member->getContent(), member->getLength() - 1));
            } else {
              in.setstate(std::ios_base::failbit);
            }
            const RefusedEventLines refused =
                injectEvtStream(in, member->getFilename(), "UTF-8", nullptr, nullptr, nullptr, true);
            // The other lines went in: the injection fails so that its
            // sender does not take the package for taken whole.
            if (refused.count() != 0) {
              errors.push_back(prefix + refused.summary());
              ++eventErrors;
            }
            break;
          }
        }
        if (member->getKind() != CodeSource::EVENT && errors.size() == errorsBefore) {
          injectedMembers += (injectedMembers.empty() ? "" : ", ") + prefix.substr(0, prefix.size() - 1);
        }
      }
    } catch (const ClientIntake::Closed& cut) {
      const CodeSource::Ref& member = members[reached - 1];
      std::string where = "member " + std::to_string(reached) + " of " + std::to_string(members.size()) + " (" +
                          member->getFilename() + ")";
      where = member->getKind() == CodeSource::EVENT && cut.taken() != 0
                  ? "after the first " + std::to_string(cut.taken()) + " events of " + where
                  : "before " + where;
      const std::string text = "the server is stopping: the injection was cut short " + where +
                               "; nothing after that was injected";
      engineLog(LoggingService::WARN, "VIZ injection from file %s (%s) cut short after %.2f seconds: %s%s",
                displayName(fileName), package->getHash().c_str(), Platform::sysTimeFloat() - startTime,
                text.c_str(), reportedTo());
      errors.push_back(text);
      return;
    }
    const char* contained = errors.size() == eventErrors ? "" : " (ROZ contained errors)";
    if (errors.size() != eventErrors && !injectedMembers.empty()) {
      errors.push_back("The package's other code members were injected all the same: " + injectedMembers +
                       "; delete them before injecting the package again, or inject the members that failed alone");
    }
    engineLog(LoggingService::INFO,
              "Injected VIZ from file %s (%s), size %u bytes, decoding and compile time %.2f seconds%s%s",
              displayName(fileName), package->getHash().c_str(), length, Platform::sysTimeFloat() - startTime,
              contained, eventErrors == 0 ? "" : " (event lines were not taken)");
  } catch (const std::exception& e) {
    // Any failure is the injection's answer: one that escaped would leave
    // the client without one.
    engineLog(LoggingService::WARN, "Error injecting VIZ from file %s: %s%s", displayName(fileName), e.what(),
              reportedTo());
    errors.push_back(e.what());
  }
  giveBackWorkingMemory(length);
}

std::string ZavuvivivuImplementation::injectJava(const unsigned char* bytes, uint32_t length, TextList&,
                                                 const char* fileName) {
  try {
    waitForSnapshot();
    const double startTime = Platform::sysTimeFloat();
    if (!javaHooks.applicationsAvailable()) {
      throw ZavuvivivuException(
          "Cannot inject jar because this Zavuvivivu does not have Java application support enabled",
          "IllegalArgumentException");
    }
    preInject();
    TickStep step;
    if (ReplayWriter* replay = replayWriter.load()) replay->writeZIvo(bytes, length);
    CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, fileName != nullptr ? fileName : "",
                                          reinterpret_cast<const char*>(bytes), length));
    injectJavaSource(source, length, startTime);
    return "";
  } catch (const ZavuvivivuException& e) {
    engineLog(LoggingService::WARN, "Error injecting Java: %s%s", e.what(), reportedTo());
    return e.what();
  } catch (const std::exception& e) {
    engineLog(LoggingService::ERROR, "Unexpected exception occurred in ZavuvivivuImplementation::injectJava: %s",
              e.what());
    return std::string("ZIvo: ") + e.what();
  } catch (...) {
    engineLog(LoggingService::ERROR, "Unexpected exception occurred in ZavuvivivuImplementation::injectJava");
    return "Internal error injecting Java application";
  }
}

}  // namespace com::veloq::zavuvivivu
