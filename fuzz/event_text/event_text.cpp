// Event text lines, as a client connection hands them to the engine, through
// the event parser into events of the fuzz event types (and clock lines).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzEventTypes.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Executor.h"
#include "types/NameStore.h"

using namespace com::veloq::zavuvivivu;

// The types exist before the first input, so that leak checks see only
// what an input leaves behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::makeFuzzEventTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  com::veloq::fuzz::makeFuzzEventTypes();
  // The first byte picks the receivers' kinds and the transport mode.
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  unsigned long flushCount = 0;
  bool isEvent = false;
  NameStoreReadLock lock(false, false);
  try {
    Executor* job = EventParser::parse((mode & 1) != 0 ? EventParser::kExternalEventExecutor : 0, "fuzz",
                                       line.c_str(), lock, (mode & 2) == 0, (mode & 4) == 0, (mode & 8) != 0,
                                       &flushCount, &isEvent, nullptr);
    if (auto* event = dynamic_cast<ZavuvivivuEvent*>(job)) {
      event->deepDelete();
    } else {
      delete job;
    }
  } catch (const std::exception&) {
    // A clear error is the expected answer to bad text.
  }
  return 0;
}
