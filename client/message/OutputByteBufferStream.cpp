#include "message/OutputByteBufferStream.h"

#include <cstring>

#include "logging/TreeLoggingService.h"
#include "logging/ProcessLogger.h"
#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {

OutputByteBufferStream::OutputByteBufferStream() : MessagingOutputStream(transport::logger) {}

void OutputByteBufferStream::writeBytes(const unsigned char* data, unsigned int length) {
  if (length == 0) return;
  const unsigned long at = m_bytes.count();
  m_bytes.setCount(at + length);
  std::memcpy(m_bytes.items() + at, data, length);
}

void OutputByteBufferStream::putStringWithLenPrefix(unsigned int width, const char* s) {
  if (width != 1 && width != 2 && width != 4) throw SerialisationTypeError(nullptr);
  const size_t n = s == nullptr ? 0 : std::strlen(s);
  const unsigned int length = s == nullptr ? 0xFFFFFFFFu : static_cast<unsigned int>(n);
  if (width == 4) {
    putUInt32(length);
  } else if (width == 2) {
    putUInt16(static_cast<unsigned short>(length));
  } else {
    putUInt8(static_cast<unsigned char>(length));
  }
  if (s != nullptr) putBytes(reinterpret_cast<const unsigned char*>(s), static_cast<unsigned int>(n + 1));
}

}  // namespace com::veloq::transport
