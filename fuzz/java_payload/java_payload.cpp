// What the Java side of a connectivity plug-in hands the engine: a batch of
// messages in the byte form of JavaPayload (readBatch), or one value
// (readPayload), the first byte choosing; what was read is written back in
// the engine's form towards Java (writeBatch, writePayload). A bad batch or
// value must end in the reader's std::runtime_error (the batch discarded,
// or the message dropped and logged), never a crash, a deep recursion or an
// allocation beyond what the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "connectivity/java/JavaPayload.h"
#include "connectivity/Message.h"
#include "logging/CustomLogger.h"
#include "message/InputByteBufferStream.h"
#include "message/OutputByteBufferStream.h"

namespace jc = com::tarnwell::connectivity10_11_1::java_conversion_details;
namespace cx = com::tarnwell::connectivity10_11_1;

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static com::veloq::logging::CustomLogger logger("connectivity.fuzz.chain", com::veloq::fuzz::fuzzLog(), "");
  com::veloq::fuzz::FuzzInput input(data, size);
  const bool batch = (input.byte() & 1) == 0;
  const std::string bytes = input.rest();
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
  try {
    if (batch) {
      std::vector<cx::Message> messages = jc::readBatch(start, bytes.size(), logger);
      // What came in goes back out towards Java as the engine writes it.
      jc::OutputByteBufferStream out;
      jc::writeBatch(messages.data(), messages.data() + messages.size(), out, logger);
    } else {
      jc::InputByteBufferStream in(start, static_cast<int>(bytes.size()));
      cx::data_t value = jc::readPayload()(in);
      jc::OutputByteBufferStream out;
      jc::writePayload()(value, out);
    }
  } catch (const std::exception&) {
    // The reader's error: the batch or value is refused with it.
  }
  return 0;
}
