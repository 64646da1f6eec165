// The engine status record: each figure read from its own source (atomics,
// or the source's own lock), and the status lines written after each
// periodic status line.
#include <cstdint>
#include <shared_mutex>
#include <string>

#include "connectivity/PluginHostClasses.h"
#include "connectivity/get.h"
#include "core/ConnectivityJavaHooks.h"
#include "core/ExternalReceiver.h"
#include "execution/JavaHooks.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventExpression.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/EngineState.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/ReinjectQueue.h"
#include "execution/SchedulableQueue.h"
#include "execution/ThreadScheduler.h"
#include "persistence/PersistInterface.h"
#include "execution/PersistenceThread.h"
#include "platform/Platform.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

#include "javalink/JAPI.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The cast drops the fraction, so the result is whole KiB: 1536 bytes give 1 and 1023 bytes give
// 0. The factor is a power of two, so the multiplication itself adds no rounding.
uint64_t kibOf(double bytes) { return static_cast<uint64_t>(bytes * (1.0 / 1024.0)); }

// The figures the Java side reports (com.veloq.util.JVMUtil's map, read
// through the connectivity conversion), in the order of the record's fields.
void readJVMFigures(ZavuvivivuStatus& status) {
  using java::details::JAPI;
  using java::details::Local;
  namespace APIs = java::details::APIs;
  namespace conn = com::tarnwell::connectivity10_11_1;
  JAPI api = JAPI::getEnv("JVMStatistics", false);
  JNIEnv* env = api.env();
  // A thread without a Java environment leaves by exception like any other failed step, so
  // setJVMMemoryUsage has one path that ends in zeros.
  if (env == nullptr) throw std::runtime_error("Trying to bind method to null instance");
  Local<APIs::Class> jvmUtilClass = api.findClass("com.veloq.util.JVMUtil");
  jclass cls = static_cast<jclass>(jvmUtilClass.get());
  // The signature string must match the Java method exactly: static, no arguments, returning a
  // java.util.Map. JNI looks it up at run time, so a change on the Java side shows up here as a
  // pending exception and a null id, not as a build error.
  jmethodID getJVMMemoryUsageMethod = env->GetStaticMethodID(cls, "getJVMMemoryUsage", "()Ljava/util/Map;");
  if (env->ExceptionCheck() || getJVMMemoryUsageMethod == nullptr) JAPI::transformExceptionImpl(api);
  const Local<APIs::Object> figures(env->CallStaticObjectMethod(cls, getJVMMemoryUsageMethod), &api, true);
  // JNI reports a Java exception only through this check, and most JNI calls must not be made
  // while one is pending. It therefore comes before the returned map is touched.
  if (env->ExceptionCheck()) JAPI::transformExceptionImpl(api);
  const conn::data_t converted = connectivityJavaHooks.javaObjectToData(api, figures);
  // The map is used by reference, so converted has to stay alive until the last figure is read.
  const conn::map_t& map = conn::get<const conn::map_t&>(converted);
  // A missing key or a value of another type spoils the whole reading.
  const auto read = [&](const char* key) -> uint64_t {
    const auto entry = map.find(conn::data_t(key));
    if (entry == map.end()) throw std::runtime_error(std::string("No JVM figure ") + key);
    // The figures are held as signed 64-bit integers. An entry of any other type makes get fail
    // instead of being converted.
    return static_cast<uint64_t>(conn::get<int64_t>(entry->second));
  };
  // The six figures go into a local record first and are copied only when all of them have been
  // read. If jvmNumThreads were missing, the five values read before it would be dropped with the
  // local record and status would be unchanged.
  ZavuvivivuStatus read6;
  read6.jvmMemoryHeapUsed = read("jvmMemoryHeapUsedBytes");
  read6.jvmMemoryHeapFree = read("jvmMemoryHeapFreeBytes");
  read6.jvmMemoryNonHeapUsed = read("jvmMemoryNonHeapUsedBytes");
  read6.jvmMemoryBufferPoolUsed = read("jvmMemoryBufferPoolUsedBytes");
  read6.jvmMemoryAllUsed = read("jvmMemoryAllUsedBytes");
  read6.jvmNumThreads = read("jvmNumThreads");
  status.jvmMemoryHeapUsed = read6.jvmMemoryHeapUsed;
  status.jvmMemoryHeapFree = read6.jvmMemoryHeapFree;
  status.jvmMemoryNonHeapUsed = read6.jvmMemoryNonHeapUsed;
  status.jvmMemoryBufferPoolUsed = read6.jvmMemoryBufferPoolUsed;
  status.jvmMemoryAllUsed = read6.jvmMemoryAllUsed;
  status.jvmNumThreads = read6.jvmNumThreads;
}

// Covers the same six fields that readJVMFigures fills. A figure added there needs its zero here
// too, or a failed reading would leave it as it was.
void clearJVMFigures(ZavuvivivuStatus& status) {
  status.jvmMemoryHeapUsed = 0;
  status.jvmMemoryHeapFree = 0;
  status.jvmMemoryNonHeapUsed = 0;
  status.jvmMemoryBufferPoolUsed = 0;
  status.jvmMemoryAllUsed = 0;
  status.jvmNumThreads = 0;
}

}  // namespace

// Keeps a running maximum without a lock and returns the highest value known to this call. With
// 500 stored and 700 passed in, the exchange stores 700 and 700 is returned. If another thread
// stores 800 first, the exchange fails, peak is reloaded as 800, the loop ends and 800 is
// returned.
uint64_t ZavuvivivuImplementation::raisePeakPhysicalMemory(uint64_t kib) {
  uint64_t peak = peakPMSize.load(std::memory_order_relaxed);
  // A failed exchange writes the current value into peak, so each round compares against fresh
  // data. The weak form may also fail without cause, which the loop absorbs. Relaxed order is
  // enough because no other data is published through this number.
  while (kib > peak && !peakPMSize.compare_exchange_weak(peak, kib, std::memory_order_relaxed)) {
  }
  // After a successful exchange peak still holds the old, lower value, hence the comparison
  // instead of returning peak.
  return kib > peak ? kib : peak;
}

// Leaves the six JVM fields either all from one reading or all zero, never a mixture. Failures
// derived from std::exception end here, so getStatus goes on to its remaining figures.
void ZavuvivivuImplementation::setJVMMemoryUsage(ZavuvivivuStatus& status) {
  // The reading attaches, calls and detaches under the guard, so the
  // machine's shutdown never finds this thread inside Java.
  std::shared_lock<std::shared_mutex> shortUse(java::details::JAPI::shutdownGuard);
  // The flag is tested with the guard already held, so it cannot be checked before a shutdown and
  // acted on after it.
  if (java::details::JAPI::enabled) {
    try {
      readJVMFigures(status);
      return;
    } catch (const std::exception&) {
      // Any failure of the Java side reports zeros, without a message: the
      // status is asked for periodically.
    }
  }
  // Reached both when Java is off and when a reading failed; a successful reading has returned
  // above.
  clearJVMFigures(status);
}

// Builds the record field by field with no lock around the whole, so the figures belong to
// slightly different moments. Sums and differences between counters, such as received against
// processed, may be off by whatever ran in between.
ZavuvivivuStatus ZavuvivivuImplementation::getStatus() {
  ZavuvivivuStatus s;
  s.numOutEventsSent = getNumEventsSent();
  s.numConsumers = static_cast<uint32_t>(getNumConsumers());
  s.uptime = Platform::sysTime() - startTime;
  s.virtualMemory = kibOf(vq_vmSize());
  s.physicalMemory = kibOf(vq_residentSetSize());
  // Uses the sample just taken, so within one record the peak is never below the physical memory.
  // This line must stay after the one that sets physicalMemory.
  s.peakPhysicalMemory = raisePeakPhysicalMemory(s.physicalMemory);

  s.numMonitors = static_cast<uint32_t>(Monitor::activeMonitors());
  s.numProcesses = MThread::activeMThreads();
  s.numJavaApplications = static_cast<uint32_t>(javaHooks.applicationCount());
  s.numListeners = static_cast<uint32_t>(EventExpression::nEventExpressions.load(std::memory_order_relaxed));
  s.numSubListeners = static_cast<uint32_t>(EventExpression::nSubListeners.load(std::memory_order_relaxed));
  s.numEventTypes = static_cast<uint32_t>(ZavuvivivuEventType::nEventTypes.load(std::memory_order_relaxed));
  s.numQueuedFastTrack = static_cast<uint32_t>(Context::fastTrackQSize());
  s.enqueueQueueSize = ReinjectQueue::enqueueQSize();
  s.numQueuedInput = static_cast<uint32_t>(Context::inputQueuesSize.total());
  s.numOutEventsQueued = static_cast<uint32_t>(ExternalReceiver::outputQueueTotalSize.total());
  s.numOutEventsUnAcked = static_cast<uint32_t>(ExternalReceiver::outputQueueUnacked.load(std::memory_order_relaxed));
  s.numReceived = eventsReceived.load(std::memory_order_relaxed);
  s.numProcessed = EngineState::numProcessed.load(std::memory_order_relaxed);
  s.numFastTracked = Context::eventsFastTracked();
  s.numEmits = numEmits.load(std::memory_order_relaxed);
  s.numContexts = Context::getNumContexts();
  if (SchedulableQueue::Scheduler* scheduler = SchedulableQueue::scheduler()) {
    // Without a scheduler the field keeps the value the record was constructed with.
    s.runQueueSize = static_cast<uint32_t>(scheduler->queuedJobs());
  }
  // The snapshot figures stay 0 without persistence; the averages read -1
  // (-1000 in milliseconds) until the thread has measured one.
  if (IntrusivePtr<persistence::PersistenceThread> thread = currentPersistenceThread()) {
    // The local reference keeps the thread object alive for all five reads, even if
    // dropPersistenceThread clears the engine's own reference meanwhile.
    s.persistenceNumSnapshots = thread->commits();
    s.persistenceLastSnapshotTime = static_cast<uint64_t>(thread->lastSnapshotTime());
    // The averages are kept in seconds and reported in milliseconds: 0.25 becomes 250.
    s.persistenceSnapshotWaitTimeEwmaMillis = thread->waitTimeAverage() * 1000;
    s.persistenceCommitTimeEwmaMillis = thread->commitTimeAverage() * 1000;
    s.persistenceLastSnapshotRowsChangedEwma = thread->rowsChangedAverage();
  }

  // Set to zero first, because the call below hands its results back through these variables and
  // they are copied into the record whether or not a context is found.
  double lag = 0;
  unsigned long queueSize = 0, inputTotal = 0;
  Context::ContextRef slowest = Context::getSlowestContext(lag, queueSize, inputTotal);
  // The name, latency and queue sizes all come from the one call above. Asking again for each
  // figure could mix two contexts.
  s.mostBackedUpInputContext = slowest ? slowest->getName() : "<none>";
  s.mostBackedUpICLatency = lag;
  s.mostBackedUpICQueueSize = static_cast<uint32_t>(queueSize);
  s.numInputQueuedInput = static_cast<uint32_t>(inputTotal);

  EventReceiver::ReceiverRef receiver = ExternalReceiver::getSlowestReceiver();
  s.slowestReceiver = receiver ? receiver->getName() : "<none>";
  s.slowestReceiverQueueSize = receiver ? static_cast<uint32_t>(receiver->qSize()) : 0;

  setJVMMemoryUsage(s);

  // The -1 marks a figure that is not available; it stays wherever the call below writes nothing.
  s.swapPagesRead = -1.0;
  s.swapPagesWrite = -1.0;
  vq_get_os_statistics(&s.swapPagesRead, &s.swapPagesWrite);

  userStatusHandler.getStatus(s.userStatus);
  return s;
}

void ZavuvivivuImplementation::logJTransportStatus() {
  // Under logMutex: the Java transports' shutdown drops their controller under it.
  AutoMutex held(&logMutex);
  javaHooks.transportsLogStatus();
}

void ZavuvivivuImplementation::logConnectivityStatus() {
  // The connectivity host writes its chains' lines under logMutex when it
  // exists; without it there is nothing to write.
  AutoMutex held(&logMutex);
  if (auto connectivity = ConnectivityManager::getSingleton(false)) connectivity->logStatus();
}

// Each part takes logMutex for itself and releases it before the next, so lines from other threads
// may fall between them. The persistence figures are those of the record passed in, not a new
// reading.
void ZavuvivivuImplementation::logAdditionalStatus(ZavuvivivuStatus& status) {
  logJTransportStatus();
  logConnectivityStatus();
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  // The log level is asked before the mutex is taken, so a quieter log costs no lock here.
  if (store != nullptr && store->isEnabled() && engineLogEnabled(LoggingService::INFO)) {
    AutoMutex held(&logMutex);
    // The casts match %lu, which expects unsigned long whatever the width of the fields. The last
    // format prints the row average without decimals, so 12.6 appears as 13.
    engineLog(LoggingService::INFO,
              "Persistence Status: numSnapshots=%lu lastSnapshotTime=%lu snapshotWaitTimeEwmaMillis=%.2f "
              "commitTimeEwmaMillis=%.2f lastSnapshotRowsChangedEwma=%.f",
              static_cast<unsigned long>(status.persistenceNumSnapshots),
              static_cast<unsigned long>(status.persistenceLastSnapshotTime),
              status.persistenceSnapshotWaitTimeEwmaMillis, status.persistenceCommitTimeEwmaMillis,
              status.persistenceLastSnapshotRowsChangedEwma);
  }
  // The recovery's progress while one runs; nothing otherwise.
  if (store != nullptr) store->logStatus(Context::inputQueuesSize.total());
}

}  // namespace com::veloq::zavuvivivu
