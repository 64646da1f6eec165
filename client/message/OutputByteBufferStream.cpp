#include "message/OutputByteBufferStream.h"

#include <cstring>

#include "logging/TreeLoggingService.h"
#include "logging/ProcessLogger.h"
#include "message/SerialisationException.h"
#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {

OutputByteBufferStream::OutputByteBufferStream() : MessagingOutputStream(transport::logger) {}

void OutputByteBufferStream::writeBytes(const unsigned char* data, unsigned int length) {
  if (length == 0) return;
  const unsigned long at = m_bytes.count();
  m_bytes.setCount(at + length);
  std::memcpy(m_bytes.items() + at, data, length);
}

void OutputByteBufferStream::truncate(unsigned int length) {
  bytesPut -= static_cast<uint64_t>(current - buffer);
  current = buffer;
  if (length < m_bytes.count()) {
    bytesPut -= m_bytes.count() - length;
    m_bytes.setCount(length);
  }
}

void OutputByteBufferStream::overwriteUInt32(unsigned int offset, unsigned int v) {
  if (static_cast<uint64_t>(offset) + 4 > m_bytes.count()) throw SerialisationException("End of buffer");
  unsigned char* at = m_bytes.items() + offset;
  at[0] = static_cast<unsigned char>(v >> 24);
  at[1] = static_cast<unsigned char>(v >> 16);
  at[2] = static_cast<unsigned char>(v >> 8);
  at[3] = static_cast<unsigned char>(v);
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
