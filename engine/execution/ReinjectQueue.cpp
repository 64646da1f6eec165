#include "execution/ReinjectQueue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>

#include "logging/LoggingService.h"
#include "runtime/EngineCoreServices.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"
#include "threads/ThreadException.h"
#include "vqtl/QueueOpt.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The texts waiting for the worker; unbounded, so adding never blocks.
// Never destroyed: a process that exits without shutting the engine down
// still has the worker waiting on it, and destroying its condition variable
// under a waiter never returns.
vqtl::QueueOpt<char*>& reinjectQueue = *new vqtl::QueueOpt<char*>(0, false, false, "ReinjectQueue::reinjectQueue");

// Guards reinjectQueueThreadSize.
Mutex reinjectQueueSizeLock("ReinjectQueue::reinjectQueueSizeLock");
unsigned reinjectQueueThreadSize = 0;

unsigned reinjectBatchSize = 1;
unsigned long reinjectThreadID = 0;

}  // namespace

void ReinjectQueue::setReinjectBatchSize(unsigned batchSize) { reinjectBatchSize = batchSize == 0 ? 1 : batchSize; }

void ReinjectQueue::staticStart() {
  auto* helper = new ThreadHelper(&EventReinjectWorkerThread, nullptr);
  try {
    reinjectThreadID = Thread::createThread(helper, false, ThreadAttr(kWorkerStackSize));
  } catch (const ThreadException& e) {
    delete helper;  // never handed to a thread
    engineLog(LoggingService::ERROR, "Failed to create ReinjectQueue: %s", e.what());
    std::fprintf(stderr, "runtime error: Failed to create ReinjectQueue: %s\n", e.what());
    std::fflush(stderr);
    EngineCoreServices::services()->exitProcess(1, 0.1);
  }
}

void ReinjectQueue::shutdown() {
  reinjectEventNonBlocking(nullptr);
  if (reinjectThreadID != 0) {
    try {
      Thread::joinThread(reinjectThreadID);
    } catch (const ThreadException& e) {
      engineLog(LoggingService::WARN, "ReinjectQueue.shutdown(): Reinject Thread: %s", e.what());
    }
  }
  reinjectThreadID = 0;
  // Texts queued after the marker are never processed; with the worker gone
  // nothing else would free them.
  AutoMutex held(&reinjectQueue);
  unsigned long left = 0;
  while (reinjectQueue.size() > 0) {
    char* text = nullptr;
    reinjectQueue.removeOneLocked(text);
    std::free(text);
    ++left;
  }
  held.release();
  finished(left);
}

void ReinjectQueue::reinjectEventNonBlocking(char* text) {
  {
    AutoMutex held(&reinjectQueueSizeLock);
    ++reinjectQueueThreadSize;
  }
  // The worker may free the text as soon as it is queued: log a copy.
  std::unique_ptr<char, decltype(&std::free)> copy(
      text != nullptr && engineLogEnabled(LoggingService::DEBUG) ? strdup(text) : nullptr, &std::free);
  if (!reinjectQueue.addNB(text)) {
    engineLog(LoggingService::FATAL, "Context::reinjectEventNonBlocking() could not add %s to be re-injected",
              text != nullptr ? text : "the stop marker");
    std::free(text);
    return;
  }
  if (copy != nullptr) {
    engineLog(LoggingService::DEBUG, "Context::reinjectEventNonBlocking() Added event %s to re-inject queue",
              copy.get());
  }
}

unsigned ReinjectQueue::reinjectQueueSize() {
  AutoMutex held(&reinjectQueueSizeLock);
  return reinjectQueueThreadSize;
}

unsigned ReinjectQueue::enqueueQSize() { return static_cast<unsigned>(reinjectQueue.size()); }

void ReinjectQueue::drainReinjectQueue() {
  while (reinjectQueue.size() > 0) Thread::sleep(10);
}

void ReinjectQueue::finished(unsigned long count) {
  if (count == 0) return;
  AutoMutex held(&reinjectQueueSizeLock);
  reinjectQueueThreadSize -= static_cast<unsigned>(count);
}

void* ReinjectQueue::EventReinjectWorkerThread(void*) {
  const unsigned long batchSize = reinjectBatchSize;
  std::unique_ptr<char*[]> batch(new char*[batchSize]);
  for (;;) {
    unsigned long taken = batchSize;
    reinjectQueue.removeBatch(batch.get(), taken);
    for (unsigned long i = 0; i < taken; ++i) {
      char* text = batch[i];
      if (text == nullptr) {
        // The marker ends the worker; what followed it in the batch is
        // freed unprocessed, as what is still queued is by shutdown.
        for (unsigned long j = i + 1; j < taken; ++j) std::free(batch[j]);
        finished(taken);
        return nullptr;
      }
      // A text the engine cannot take must not end the worker: later texts
      // still have to reach the engine.
      try {
        EngineCoreServices::services()->sendEnqueuedEvent(text);
        engineLog(LoggingService::DEBUG, "Context::reinjectworker() Added event %s to input queue", text);
      } catch (const std::exception& e) {
        engineLog(LoggingService::ERROR, "Context::reinjectworker() could not add event %s to input queue: %s",
                  text, e.what());
      }
      std::free(text);
    }
    finished(taken);
  }
}

}  // namespace com::veloq::zavuvivivu
