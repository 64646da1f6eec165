#include "common/InterruptRelay.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "threads/Semaphore.h"

namespace com::veloq::tools {

namespace {
// Lives for the whole process: the thread may still wait on it at exit.
std::atomic<Semaphore*> gSemaphore{nullptr};
}  // namespace

void InterruptRelay::start(std::function<void()> action) {
  auto* semaphore = new Semaphore(0);
  std::thread([semaphore, action = std::move(action)] {
    semaphore->wait();
    action();
  }).detach();
  gSemaphore.store(semaphore);
}

void InterruptRelay::post() {
  Semaphore* semaphore = gSemaphore.load();
  if (semaphore != nullptr) semaphore->post();
}

void InterruptRelay::awaitEnd() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

namespace {

void say(const std::string& line) {
  std::cout.flush();
  std::cerr << line << std::endl;
  std::cerr.flush();
}

[[noreturn]] void leave() {
  // Only the output streams: flushing every stream would wait for the lock
  // of standard input, which a thread blocked reading it holds.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(2);
}

}  // namespace

void endInterrupted(const std::string& line) {
  say(line);
  leave();
}

void endInterrupted(const std::string& line, std::function<void()> cleanup, unsigned graceMs) {
  // The user hears at once what was cut short; the clean-up has the grace.
  say(line);
  // Both live for the process: the clean-up may still run at its end.
  auto* done = new Semaphore(0);
  std::thread([done, cleanup = std::move(cleanup)] {
    cleanup();
    done->post();
  }).detach();
  done->wait(graceMs);
  leave();
}

}  // namespace com::veloq::tools
