/*
 * Slows down and reports accepts that fail for lack of descriptors, and keeps the resulting
 * exceptions out of the process's error reports. pause ends in a throw of AcceptPaused, which the
 * handler installed by the first Holder recognises and drops.
 */
#include "AcceptFailures.h"

#include <Poco/ErrorHandler.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/DescriptorShare.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

namespace {

// Passes over what the listening sockets wrote and paced already.
class PausedAccepts : public Poco::ErrorHandler {
 public:
  explicit PausedAccepts(Poco::ErrorHandler* previous) : previous(previous) {}
  void exception(const Poco::Exception& failure) override {
    // The cast matches AcceptPaused and classes derived from it; other Poco exceptions go on to
    // the previous handler.
    if (dynamic_cast<const AcceptPaused*>(&failure) == nullptr) previous->exception(failure);
  }
  void exception(const std::exception& failure) override { previous->exception(failure); }
  void exception() override { previous->exception(); }

  Poco::ErrorHandler* const previous;
};

std::mutex installMutex;
// Guarded by installMutex.
PausedAccepts* installed = nullptr;
int holders = 0;

}  // namespace

AcceptFailures::AcceptFailures(const Logger& log)
    : log(log), lines(log.getCategory(), "Unable to accept an HTTP connection for want of descriptors") {}

bool AcceptFailures::wantsDescriptors(int error) noexcept { return error == EMFILE || error == ENFILE; }

void AcceptFailures::pause(int error) {
  // When the line is not admitted only the warning is skipped; the sleep and the throw still
  // follow.
  if (lines.admit()) {
    log.log<TRW_LOG_WARN>(
        "Unable to accept an HTTP connection for want of descriptors: %s (the process may open %zu, RLIMIT_NOFILE); "
        "trying again every %lld ms",
        std::strerror(error), com::veloq::descriptorLimit(), static_cast<long long>(kPause.count()));
  }
  std::this_thread::sleep_for(kPause);
  throw AcceptPaused(error);
}

AcceptFailures::Holder::Holder() {
  std::lock_guard<std::mutex> lock(installMutex);
  // With two holders the count goes 0, 1, 2 and only the first installs; ending one leaves 1 and
  // changes nothing, ending the other reaches 0 and restores.
  if (holders++ == 0) {
    installed = new PausedAccepts(Poco::ErrorHandler::get());
    Poco::ErrorHandler::set(installed);
  }
}

AcceptFailures::Holder::~Holder() {
  std::lock_guard<std::mutex> lock(installMutex);
  if (--holders != 0) return;
  // The servers have stopped: no acceptor thread is in the handler.
  Poco::ErrorHandler::set(installed->previous);
  // Deleted after the previous handler is back in place, so Poco does not keep a pointer to freed
  // memory.
  delete installed;
  installed = nullptr;
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
