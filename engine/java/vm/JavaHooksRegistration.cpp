// The Java layer's entries in the core's table of Java hooks
// (execution/JavaHooks.h), filled when the engine library loads.
#include <string>
#include <vector>

#include "execution/JavaHooks.h"
#include "java/bridges/JTransportGlobals.h"
#include "java/bridges/JZavuvivivuTransport.h"
#include "java/applications/ZIvo.h"
#include "java/applications/ZIvoApplication.h"

namespace com::veloq::zavuvivivu {

namespace {

using jtransport::JZavuvivivuTransport;

struct Registration {
  Registration() {
    JavaHooks& hooks = javaHooks;
    hooks.startJVM = &ZIvo::init;
    hooks.shutdownJVM = &ZIvo::shutdownJVM;
    hooks.jvmNameAndVersion = [] { return ZIvo::getJVMNameAndVersion(); };

    hooks.applicationsAvailable = &ZIvo::javaApplicationsAvailable;
    hooks.applicationCount = [] { return ZIvo::applications.size(); };
    hooks.injectApplication = [](const CodeSource::Ref& source) { return ZIvo::injectJava(source); };
    hooks.startedApplicationName = &ZIvo::startedApplicationName;
    hooks.isApplication = [](NamedObject* object) { return dynamic_cast<ZIvoApplication*>(object) != nullptr; };
    hooks.quiesceApplication = &ZIvoApplication::quiesce;
    hooks.enterProcessingThread = []() noexcept {
      if (ZIvo::javaApplicationsAvailable()) ZIvo::setProcessingThread();
    };

    hooks.transportsEnabled = &JZavuvivivuTransport::enabled;
    hooks.initTransports = &JZavuvivivuTransport::init;
    hooks.restoreTransportsInitialized = &jtransport::restoreApplicationInitialized;
    hooks.restoreTransportsBridgeId = &jtransport::restoreBridgeId;
    hooks.transportsStartup = &JZavuvivivuTransport::onStartup;
    hooks.transportsRecoveryStartup = &JZavuvivivuTransport::onRecoveryStartup;
    hooks.transportsFinishRecovery = &JZavuvivivuTransport::finishRecovery;
    hooks.transportsApplicationInitialized = [](const char* name) {
      JZavuvivivuTransport::genericTransportController.onApplicationInitialized(name);
    };
    hooks.transportsControlEvent = [](const char* text) {
      JZavuvivivuTransport::genericTransportController.processControlEvent(text);
    };
    hooks.transportsOutstandingMessages = &JZavuvivivuTransport::getOutstandingMessages;
    hooks.transportsLogStatus = &JZavuvivivuTransport::logStatus;
    hooks.transportsPreShutdown = &JZavuvivivuTransport::preShutdown;
    hooks.transportsShutdown = &JZavuvivivuTransport::shutdown;
  }
} registration;

}  // namespace

}  // namespace com::veloq::zavuvivivu
