#include "message/InputByteBufferStream.h"

#include <cstdint>
#include <cstring>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/MessagingOutputStream.h"
#include "message/SerialisationException.h"

namespace com::veloq::transport {

InputByteBufferStream::InputByteBufferStream(const unsigned char* data, int length)
    // The base reads the bytes in place and never writes through its pointer.
    : MessagingInputStream(transport::logger, const_cast<unsigned char*>(data), length < 0 ? 0u : static_cast<unsigned>(length)) {}

unsigned int InputByteBufferStream::readBytes(unsigned char*, unsigned int) {
  throw SerialisationException("End of buffer");
}

const unsigned char* InputByteBufferStream::getBytes(int n, const unsigned char*& end) {
  if (n < 0 || static_cast<unsigned int>(n) > getStreamLengthRemaining()) throw SerialisationException("End of buffer");
  const unsigned char* start = current;
  current += n;
  bytesConsumed += static_cast<unsigned int>(n);
  end = current;
  return start;
}

const char* InputByteBufferStream::getStringWithLenPrefix(unsigned int width) {
  uint64_t length;
  uint64_t nullMarker;
  if (width == 4) {
    length = getUInt32();
    nullMarker = 0xFFFFFFFFu;
  } else if (width == 2) {
    length = getUInt16();
    nullMarker = 0xFFFF;
  } else if (width == 1) {
    checkDebugTag(MessagingOutputStream::TAG_UINT8);
    length = getByte();
    nullMarker = 0xFF;
  } else {
    throw SerialisationException("Internal error - non-power-of-2 string length prefix");
  }
  if (length == nullMarker) return nullptr;
  const uint64_t remaining = getStreamLengthRemaining();
  if (length > remaining) throw SerialisationException("String length exceeeds message length");
  if (length + 1 > remaining) throw SerialisationException("End of buffer");
  const unsigned char* end;
  const auto* text = reinterpret_cast<const char*>(getBytes(static_cast<int>(length + 1), end));
  // The characters must end exactly at their 0x00: an early one would
  // shorten the string, a missing one would let readers run past it.
  if (std::memchr(text, 0, length) != nullptr || text[length] != '\0')
    throw SerialisationException("String length exceeeds message length");
  return text;
}

}  // namespace com::veloq::transport
