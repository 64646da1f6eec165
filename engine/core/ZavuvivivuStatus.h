// ZavuvivivuStatus: one snapshot of the engine's counters and gauges, as
// the facade's getStatus assembles it, and ZavuvivivuStatusWalker, the one
// place that fixes the names, order and forms under which the figures are
// reported (HTTP status pages, generic component information, the
// management plug-in).
//
// The record is a plain value; each field is a consistent copy of its
// source, not of all sources at one instant.
#ifndef VQENGINE_CORE_ZAVUVIVIVUSTATUS_H
#define VQENGINE_CORE_ZAVUVIVIVUSTATUS_H

#include <cstdint>
#include <map>
#include <string>

namespace com::veloq::zavuvivivu {

struct ZavuvivivuStatus {
  uint64_t uptime = 0;               // ms since the engine started
  uint64_t virtualMemory = 0;        // KiB
  uint64_t physicalMemory = 0;       // KiB
  uint64_t peakPhysicalMemory = 0;   // KiB, never decreases between calls
  uint32_t numMonitors = 0;
  uint32_t numProcesses = 0;         // monitor instances
  uint32_t numJavaApplications = 0;
  uint32_t numListeners = 0;
  uint32_t numSubListeners = 0;
  uint32_t numEventTypes = 0;
  uint32_t numQueuedFastTrack = 0;
  uint32_t enqueueQueueSize = 0;
  uint32_t numQueuedInput = 0;
  uint32_t numOutEventsQueued = 0;
  uint32_t numOutEventsUnAcked = 0;
  uint64_t numReceived = 0;
  uint64_t numOutEventsSent = 0;
  uint64_t numProcessed = 0;
  uint64_t numFastTracked = 0;
  uint64_t numEmits = 0;
  uint32_t numConsumers = 0;
  uint64_t numContexts = 0;
  uint32_t runQueueSize = 0;         // shown on the status line only
  uint64_t persistenceNumSnapshots = 0;
  uint64_t persistenceLastSnapshotTime = 0;
  double persistenceSnapshotWaitTimeEwmaMillis = 0;
  double persistenceCommitTimeEwmaMillis = 0;
  double persistenceLastSnapshotRowsChangedEwma = 0;
  std::string mostBackedUpInputContext;
  double mostBackedUpICLatency = 0;  // s
  uint32_t mostBackedUpICQueueSize = 0;
  uint32_t numInputQueuedInput = 0;
  std::string slowestReceiver;
  uint32_t slowestReceiverQueueSize = 0;
  double swapPagesRead = -1.0;       // pages/s, -1 when unreadable
  double swapPagesWrite = -1.0;
  uint64_t jvmMemoryHeapUsed = 0;    // bytes
  uint64_t jvmMemoryHeapFree = 0;
  uint64_t jvmMemoryNonHeapUsed = 0;
  uint64_t jvmMemoryBufferPoolUsed = 0;
  uint64_t jvmMemoryAllUsed = 0;
  uint64_t jvmNumThreads = 0;
  std::map<std::string, std::string> userStatus;  // keys "user-" + name
};

// Hands every reported figure of `status` to `writer`, in the reported
// order, then each user-status entry in key order. Writer is any type with
// the appendProperty overloads of the HTTP formatters: (name, const char*),
// (name, long), (name, unsigned long) and (name, double, precision).
template <typename Writer>
void ZavuvivivuStatusWalker(Writer& writer, const ZavuvivivuStatus& s) {
  using U = unsigned long;
  auto mb = [](uint64_t kib) { return static_cast<long>(kib / 1024); };
  writer.appendProperty("uptime", U(s.uptime));
  writer.appendProperty("numConsumers", U(s.numConsumers));
  writer.appendProperty("numContexts", U(s.numContexts));
  writer.appendProperty("numEmits", U(s.numEmits));
  writer.appendProperty("numEventTypes", U(s.numEventTypes));
  writer.appendProperty("numFastTracked", U(s.numFastTracked));
  writer.appendProperty("numInputQueuedInput", U(s.numInputQueuedInput));
  writer.appendProperty("numJavaApplications", U(s.numJavaApplications));
  writer.appendProperty("numListeners", U(s.numListeners));
  writer.appendProperty("numMonitors", U(s.numMonitors));
  writer.appendProperty("numOutEventsQueued", U(s.numOutEventsQueued));
  writer.appendProperty("numOutEventsSent", U(s.numOutEventsSent));
  writer.appendProperty("numOutEventsUnAcked", U(s.numOutEventsUnAcked));
  writer.appendProperty("numProcessed", U(s.numProcessed));
  writer.appendProperty("numProcesses", U(s.numProcesses));
  writer.appendProperty("numQueuedFastTrack", U(s.numQueuedFastTrack));
  writer.appendProperty("numQueuedInput", U(s.numQueuedInput));
  writer.appendProperty("numReceived", U(s.numReceived));
  writer.appendProperty("persistenceNumSnapshots", U(s.persistenceNumSnapshots));
  writer.appendProperty("persistenceLastSnapshotTime", U(s.persistenceLastSnapshotTime));
  writer.appendProperty("persistenceSnapshotWaitTimeEwmaMillis", s.persistenceSnapshotWaitTimeEwmaMillis, 2);
  writer.appendProperty("persistenceCommitTimeEwmaMillis", s.persistenceCommitTimeEwmaMillis, 2);
  writer.appendProperty("persistenceLastSnapshotRowsChangedEwma", s.persistenceLastSnapshotRowsChangedEwma, 2);
  writer.appendProperty("numSubListeners", U(s.numSubListeners));
  writer.appendProperty("slowestReceiver", s.slowestReceiver.c_str());
  writer.appendProperty("slowestReceiverQueueSize", U(s.slowestReceiverQueueSize));
  writer.appendProperty("mostBackedUpICLatency", s.mostBackedUpICLatency, 2);
  writer.appendProperty("mostBackedUpICQueueSize", U(s.mostBackedUpICQueueSize));
  writer.appendProperty("mostBackedUpInputContext", s.mostBackedUpInputContext.c_str());
  writer.appendProperty("enqueueQueueSize", U(s.enqueueQueueSize));
  writer.appendProperty("virtualMemoryMB", mb(s.virtualMemory));
  writer.appendProperty("physicalMemoryMB", mb(s.physicalMemory));
  writer.appendProperty("peakPhysicalMemoryMB", mb(s.peakPhysicalMemory));
  writer.appendProperty("swapPagesRead", s.swapPagesRead, 2);
  writer.appendProperty("swapPagesWrite", s.swapPagesWrite, 2);
  writer.appendProperty("jvmMemoryHeapUsedMB", U(s.jvmMemoryHeapUsed >> 20));
  writer.appendProperty("jvmMemoryHeapFreeMB", U(s.jvmMemoryHeapFree >> 20));
  writer.appendProperty("jvmMemoryNonHeapUsedMB", U(s.jvmMemoryNonHeapUsed >> 20));
  writer.appendProperty("jvmMemoryBufferPoolUsedMB", U(s.jvmMemoryBufferPoolUsed >> 20));
  writer.appendProperty("jvmMemoryAllUsedMB", U(s.jvmMemoryAllUsed >> 20));
  writer.appendProperty("jvmNumThreads", U(s.jvmNumThreads));
  for (const auto& [key, value] : s.userStatus) writer.appendProperty(key.c_str(), value.c_str());
}

}  // namespace com::veloq::zavuvivivu

#endif  // VQENGINE_CORE_ZAVUVIVIVUSTATUS_H
