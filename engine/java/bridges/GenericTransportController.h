// GenericTransportController: the engine's half of the Java controller
// (com.veloq.zavuvivivu.generictransport.jni.GenericTransportController),
// which runs the Java and JMS transports and asks the engine for bridges.
// Once the engine GUID is known it makes the Java controller with the class
// loader, the GUID, the bridges recovered from the store and the
// persistence and configuration settings, then activates every bridge
// that was waiting, and hands on the application-initialised notice if it
// came already. Afterwards it forwards the application-initialised notice,
// control events, the end of recovery and shutdown.
//
//   controller.onStartup();        // GUIDReady follows, now or after a commit
//   controller.processControlEvent("...");
//
// A failure to make the Java controller is logged and shuts the engine down.
//
// Thread safety: onStartup on the start-up thread; GUIDReady there or on the
// persistence thread, which publishes the Java controller
// (BridgeJavaHandles::genericTransportControllerObject) once made, while
// the status logger and Java's threads may read it; onApplicationInitialized
// on a context's thread under JZavuvivivuTransport::isInitializedMutex
// (onRecoveryComplete is called with it held); abandonStart on the thread
// that stops the server; stopped, ready and abandoned are atomic.
#ifndef VQENGINE_JAVA_GENERICTRANSPORTCONTROLLER_H
#define VQENGINE_JAVA_GENERICTRANSPORTCONTROLLER_H

#include <atomic>
#include <memory>
#include <string>

#include "java/bridges/ZavuvivivuGUID.h"

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::jtransport {

class GenericTransportController {
 public:
  class Callback : public ZavuvivivuGUID::Callback {
   public:
    explicit Callback(GenericTransportController* controller) : controller_(controller) {}
    // Makes the Java controller and activates the pending bridges.
    void GUIDReady(const std::string& guid) override;

   private:
    GenericTransportController* controller_;
  };

  GenericTransportController();
  ~GenericTransportController();
  GenericTransportController(const GenericTransportController&) = delete;
  GenericTransportController& operator=(const GenericTransportController&) = delete;

  // Asks for the GUID unless the Java controller exists already.
  void onStartup();
  // The application (name: the reporting plug-in) is initialised: sets and
  // persists the flag and tells the Java controller, whose receivers take
  // nothing before. During recovery, or before the Java controller is made,
  // only the flag: the end of recovery, or the controller once made, tells
  // it. Ignored with a log line when the Java transports are not enabled.
  void onApplicationInitialized(const char* name);
  // java::JAPIException "JMS Transport not enabled" without a Java controller.
  void processControlEvent(const char* text);
  void onRecoveryComplete(const java::details::JAPI& japi);
  // The server's stop begins, leftMs before its time-out ends (-1: it has
  // none): the Java bridges take nothing new, and the waits of shutdown run
  // from now. Nothing without a Java controller.
  void beginStop(const java::details::JAPI& japi, int64_t leftMs);
  // The Java bridges end, within leftMs (-1: no bound but their own).
  void shutdown(const java::details::JAPI& japi, int64_t leftMs);
  // The server shuts down while the Java controller is still being made:
  // its wait for a broker (a failover URL whose broker is not up) ends, and
  // the making fails with INFO "The JMS transports were not started: ..."
  // instead of an error that ends the server with status 1. Nothing once
  // the controller is ready; once only.
  void abandonStart(const java::details::JAPI& japi);

  bool isReady() const { return ready.load(); }
  bool isStopped() const { return stopped.load(); }
  // A new engine life: not ready, not stopped.
  void reset();

  std::atomic<bool> ready{false};
  std::atomic<bool> stopped{false};
  std::atomic<bool> abandoned{false};
  std::shared_ptr<Callback> callback;

 private:
  void createJavaController(const std::string& guid);
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
