/*
 * Funnels stop requests from threads and signal handlers through one atomic flag. The first
 * request records the exit status and posts two semaphores: one wakes the main thread in
 * waitForShutdown, the other the watch over the stop. Later requests leave that status as it is.
 */
#include "server/ServerZavuvivivu.h"

#include <cstdlib>
#include <ctime>

#include "core/ShutdownDeadlines.h"
#include "core/ZavuvivivuImplementation.h"
#include "logging/LoggingService.h"
#include "server/GetZavuvivivu.h"
#include "server/ShutdownSignalHandlerImpl.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"
#include "server/ZavuvivivuStatusLogger.h"

namespace com::veloq::zavuvivivu {

ServerZavuvivivu* ServerZavuvivivu::instance() {
  static ServerZavuvivivu* server = new ServerZavuvivivu(getZavuvivivu());  // lives until the process ends
  return server;
}

ServerZavuvivivu::ServerZavuvivivu(ZavuvivivuInterface* engine) : engine_(engine) {}

ServerZavuvivivu::~ServerZavuvivivu() = default;

void ServerZavuvivivu::shutdown(int code) {
  if (request(code)) return;
  // Null until run starts logging; a repeated request before that leaves no line.
  if (tree_ != nullptr) {
    tree_->logWarn("Shutdown requested again (exit status %d): the stop under way goes on, with exit status %d", code,
                   exitStatus());
  }
}

bool ServerZavuvivivu::requestShutdownFromSignal() noexcept { return request(0); }

bool ServerZavuvivivu::request(int code) noexcept {
  if (shutdownRequested_.exchange(true)) return false;
  // Every bound of the stop counts from here.
  ShutdownDeadlines::process().noteStopAsked();
  // Null until run makes the component. run stores the pointer before reading the flag, and this
  // side sets the flag before loading the pointer, so at least one of them marks it.
  if (auto* component = genericComponent_.load()) component->markStopping();
  // Stored before the posts, so the woken main thread returns this status.
  exitStatus_.store(code);
  shutdownSemaphore_.post();
  requestPosted_.post();
  return true;
}

void ServerZavuvivivu::waitForShutdown() {
  shutdownSemaphore_.wait();
  shutdownHandler.logReceivedSignal();
}

const char* ServerZavuvivivu::getZavuvivivuName() { return engine_->getZavuvivivuName(); }

const char* ServerZavuvivivu::getLowerCaseZavuvivivuName() { return engine_->getLowerCaseZavuvivivuName(); }

void ServerZavuvivivu::logTimeZoneInfo(logging::LoggingService* logger) {
  if (logger == nullptr) return;
  const time_t now = ::time(nullptr);
  struct tm utc;
  if (::gmtime_r(&now, &utc) == nullptr) {
    logger->logWarn("Failed to get localtime!");
    return;
  }
  const char* tz = ::getenv("TZ");
  // tm_year counts from 1900 and tm_mon from 0: 124 and 0 print as 2024-01.
  logger->logForce("Current UTC time: %04d-%02d-%02d %02d:%02d:%02d, local timezone: %s", utc.tm_year + 1900,
                   utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                   tz != nullptr ? tz : "TZ not set so using system default");
}

}  // namespace com::veloq::zavuvivivu
