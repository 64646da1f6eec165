// The optional latency trace: lines of wall-clock time and a label, written
// to the file named by VQ_LOGLATENCYTIME.
#include <cstdio>
#include <cstdlib>

#include "platform/Platform.h"

bool Platform::logLatency = false;
bool Platform::checkedLatency = false;

namespace {

// Opened on the first line and kept for the life of the process; null when
// it could not be opened, and then no line is written.
FILE* latencyFile() {
  static FILE* const file = [] {
    const char* name = getenv("VQ_LOGLATENCYTIME");
    return name != nullptr ? fopen(name, "we") : nullptr;
  }();
  return file;
}

}  // namespace

void Platform::reallyLogLatencyTime(const char* label) {
  // The first calls of several threads meet here, so the flags are atomic
  // (plain bools were a data race). checkedLatency is released after
  // logLatency is set: a thread that sees the check done also sees whether
  // to write.
  bool checked = __atomic_load_n(&checkedLatency, __ATOMIC_ACQUIRE);
  bool logging = __atomic_load_n(&logLatency, __ATOMIC_RELAXED);
  if (checked && !logging) return;
  if (!logging && getenv("VQ_LOGLATENCYTIME") == nullptr) {
    __atomic_store_n(&checkedLatency, true, __ATOMIC_RELEASE);
    return;
  }
  __atomic_store_n(&logLatency, true, __ATOMIC_RELAXED);
  // stdio locks the stream for each call, so lines of several threads do not mix.
  if (FILE* file = latencyFile()) fprintf(file, "Time %f %s\n", sysTimeFloat(), label != nullptr ? label : "");
  __atomic_store_n(&checkedLatency, true, __ATOMIC_RELEASE);
}
