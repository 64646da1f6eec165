/*
 * Shares one engine among all suites and isolates the tests by package name. Engine access through
 * the recorder, the suite set-up or the messaging starts it on first use. A test injects code
 * under names from package(), and output is collected by draining the main context before the
 * capture is read. Tear-down then works in the opposite direction: instances first, their packages
 * last.
 */
#include "testsupport/InjectionFixture.h"

#include <sstream>

#include "core/InitInjectThread.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The engine of the whole test program: started by the first suite, released
// after the last test.
EngineLifecycle* running = nullptr;

// The pointer is set before initialize and start and has no lock, so first use belongs on the
// test's thread.
EngineLifecycle& startedEngine() {
  if (running == nullptr) {
    running = new EngineLifecycle(logging::LoggingService::INFO);
    running->initialize();
    running->start();
    // These engines have nothing to inject at start: joining the
    // initialisation thread orders its last log line before the tests swap
    // the engine's logger.
    if (IntrusivePtr<InitInjectThread> init = ZavuvivivuImplementation::getImpl()->initInjectThread) init->stop();
  }
  return *running;
}

class ReleaseAtEnd : public ::testing::Environment {
 public:
  void TearDown() override {
    if (running != nullptr) running->release();
  }
};

// Registered while the test program starts, before any test runs.
[[maybe_unused]] ::testing::Environment* const releaseAtEnd = ::testing::AddGlobalTestEnvironment(new ReleaseAtEnd);

}  // namespace

ZavuvivivuImplementation& InjectionFixture::engine() { return *ZavuvivivuImplementation::getImpl(); }

LogLineRecorder& InjectionFixture::recorder() { return startedEngine().log(); }

void InjectionFixture::SetUpTestSuite() { startedEngine(); }

void InjectionFixture::connectMessaging() { startedEngine().connectMessaging(); }

void InjectionFixture::SetUp() { recorder().clear(); }

void InjectionFixture::TearDown() {
  // The shutdown runs as a job on the main context, the thread that runs these instances, and
  // loops over a copy of the list.
  runOn(mainContext(), [](Context* context) {
    for (MThread* instance : context->copyMThreads()) instance->cleanShutdown(nullptr, false);
  });
  // Packages may go only once the context is idle, as jobs still queued could use the types
  // declared in them.
  waitUntilIdle(mainContext());
  NameStore::Locker lock;
  for (const std::string& name : packages_) delete NameStore::root->getChild(name);
}

Context& InjectionFixture::mainContext() { return *Context::getMainContext(); }

std::string InjectionFixture::package() {
  // Shared by all tests of the program, so names do not repeat: if one test takes inject1 and
  // inject2, the next starts at inject3.
  static int counter = 0;
  packages_.push_back("inject" + std::to_string(++counter));
  return packages_.back();
}

bool InjectionFixture::declared(const std::string& name) {
  NameStore::Locker lock;
  return NameStore::lookupLocked(name.c_str(), true) != nullptr;
}

InjectionFixture::Lines InjectionFixture::printedBy(const std::function<void()>& body) {
  ::testing::internal::CaptureStdout();
  body();
  // The empty job returns only after everything body had queued has run. Reading the capture
  // before that would lose lines printed by the context's thread.
  runOn(mainContext(), [](Context*) {});
  waitUntilIdle(mainContext());
  Lines out;
  std::istringstream in(::testing::internal::GetCapturedStdout());
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

void InjectionFixture::preloadLibrary(const std::string& path) {
  void* handle = nullptr;  // kept for the program
  vq_free(vq_loadLibraryUTF8(&handle, path.c_str()));
}

InjectionFixture::Lines InjectionFixture::runImporting(const std::string& plugin, const std::string& alias,
                                                      const std::string& body, Lines& errors) {
  // Taken once before the injection and recorded in packages_, so TearDown deletes the package.
  // Warnings stay in a local list and are dropped; only errors reach the caller.
  const std::string unit = package();
  Lines warnings;
  return printedBy([&] {
    engine().injectMonitor(("package " + unit + ";\nmonitor Imports {\n  import \"" + plugin + "\" as " + alias +
                            ";\n  action onload() {\n" + body + "\n  }\n}\n")
                               .c_str(),
                           warnings, errors, "imports.mon");
  });
}

}  // namespace com::veloq::zavuvivivu::testsupport
