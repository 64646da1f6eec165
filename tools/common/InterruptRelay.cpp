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

void endInterrupted(const std::string& line) {
  std::cout.flush();
  std::cerr << line << std::endl;
  std::cerr.flush();
  std::fflush(nullptr);
  std::_Exit(2);
}

void endInterrupted(const std::string& line, std::function<void()> cleanup, unsigned graceMs) {
  // Both live for the process: the clean-up may still run at its end.
  auto* done = new Semaphore(0);
  std::thread([done, cleanup = std::move(cleanup)] {
    cleanup();
    done->post();
  }).detach();
  done->wait(graceMs);
  endInterrupted(line);
}

}  // namespace com::veloq::tools
