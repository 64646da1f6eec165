#include "AcceptFailures.h"

#include <Poco/Exception.h>
#include <Poco/Thread.h>

#include <cerrno>
#include <mutex>

#include "platform/DescriptorShare.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

std::mutex installMutex;
// Guarded by installMutex.
AcceptFailures* installed = nullptr;
int holders = 0;

bool onAcceptorThread() {
  const Poco::Thread* thread = Poco::Thread::current();
  return thread != nullptr && thread->getName().rfind("TCPServer", 0) == 0;
}

}  // namespace

AcceptFailures::Holder::Holder(const Logger& log) {
  std::lock_guard<std::mutex> lock(installMutex);
  if (holders++ == 0) {
    installed = new AcceptFailures(Poco::ErrorHandler::get(), log);
    Poco::ErrorHandler::set(installed);
  }
}

AcceptFailures::Holder::~Holder() {
  std::lock_guard<std::mutex> lock(installMutex);
  if (--holders != 0) return;
  // The servers have stopped: no acceptor thread is in the handler.
  Poco::ErrorHandler::set(installed->previous);
  delete installed;
  installed = nullptr;
}

AcceptFailures::AcceptFailures(Poco::ErrorHandler* previous, const Logger& log)
    : previous(previous),
      log(log),
      lines(log.getCategory(), "Unable to accept an HTTP connection for want of descriptors") {}

void AcceptFailures::exception(const Poco::Exception& failure) {
  if ((failure.code() != EMFILE && failure.code() != ENFILE) || !onAcceptorThread()) {
    previous->exception(failure);
    return;
  }
  if (lines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Unable to accept an HTTP connection for want of descriptors: %s (the process may open %zu, RLIMIT_NOFILE); "
        "trying again every %lld ms",
        failure.displayText().c_str(), com::veloq::descriptorLimit(), static_cast<long long>(kPause.count()));
  }
  Poco::Thread::sleep(static_cast<long>(kPause.count()));
}

void AcceptFailures::exception(const std::exception& failure) { previous->exception(failure); }

void AcceptFailures::exception() { previous->exception(); }

}  // namespace com::tarnwell::connectivity10_11_1::plugins
