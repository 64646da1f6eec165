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
  if (checkedLatency && !logLatency) return;
  if (!logLatency && getenv("VQ_LOGLATENCYTIME") == nullptr) {
    checkedLatency = true;
    return;
  }
  logLatency = true;
  if (FILE* file = latencyFile()) fprintf(file, "Time %f %s\n", sysTimeFloat(), label != nullptr ? label : "");
  checkedLatency = true;
}
