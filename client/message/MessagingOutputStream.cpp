#include "message/MessagingOutputStream.h"

#include <cstdlib>
#include <cstring>

#include "logging/LoggingService.h"
#include "message/SerialisationException.h"
#include "vqcommon/vq_memory.h"

MessagingOutputStream::MessagingOutputStream(LoggingService* logger) : logger(logger) {
  buffer = static_cast<unsigned char*>(malloc(BUFFER_SIZE));
  if (buffer == nullptr) vq_outOfMemory();
  current = buffer;
  bufferEnd = buffer + BUFFER_SIZE;
}

MessagingOutputStream::~MessagingOutputStream() { free(buffer); }

void MessagingOutputStream::drain() {
  writeBytes(buffer, static_cast<unsigned int>(current - buffer));
  current = buffer;
}

void MessagingOutputStream::flush() { drain(); }

void MessagingOutputStream::flushQuietly() noexcept {
  try {
    flush();
  } catch (...) {
    // The sink already logged the failure; a destructor cannot report it
    // further, so the bytes are dropped.
    current = buffer;
  }
}

void MessagingOutputStream::putBE(uint64_t v, unsigned int width) {
  if (static_cast<unsigned int>(bufferEnd - current) >= width) {
    for (unsigned int i = width; i-- > 0;) *current++ = static_cast<unsigned char>(v >> (8 * i));
    bytesPut += width;
    return;
  }
  for (unsigned int i = width; i-- > 0;) putByte(static_cast<unsigned char>(v >> (8 * i)));
}

void MessagingOutputStream::putStreamHeader() {
  putBytes(MAGIC, sizeof MAGIC);
  flags = 1;
  putBE(FILE_FORMAT, 2);
  putBE(STREAM_VERSION, 4);
}

void MessagingOutputStream::putBool(bool v) {
  putTag(TAG_BOOL);
  putByte(v ? 1 : 0);
}
void MessagingOutputStream::putInt64(long v) {
  putTag(TAG_INT64);
  putBE(static_cast<uint64_t>(v), 8);
}
void MessagingOutputStream::putUInt64(unsigned long v) {
  putTag(TAG_UINT64);
  putBE(v, 8);
}
void MessagingOutputStream::putInt32(int v) {
  putTag(TAG_INT32);
  putBE(static_cast<uint32_t>(v), 4);
}
void MessagingOutputStream::putUInt32(unsigned int v) {
  putTag(TAG_UINT32);
  putBE(v, 4);
}
void MessagingOutputStream::putInt16(short v) {
  putTag(TAG_INT16);
  putBE(static_cast<uint16_t>(v), 2);
}
void MessagingOutputStream::putUInt16(unsigned short v) {
  putTag(TAG_UINT16);
  putBE(v, 2);
}
void MessagingOutputStream::putInt8(char v) {
  putTag(TAG_INT8);
  putByte(static_cast<unsigned char>(v));
}
void MessagingOutputStream::putUInt8(unsigned char v) {
  putTag(TAG_UINT8);
  putByte(v);
}
void MessagingOutputStream::putFloat64(double v) {
  putTag(TAG_FLOAT64);
  uint64_t bits;
  memcpy(&bits, &v, sizeof bits);
  putBE(bits, 8);
}
void MessagingOutputStream::putChar8(char v) {
  putTag(TAG_CHAR8);
  putByte(static_cast<unsigned char>(v));
}

void MessagingOutputStream::putString(const char* s) {
  if (s == nullptr) {
    putByte(TAG_NULLSTRING);
    return;
  }
  putByte(TAG_STRING);
  size_t n = strlen(s);
  putBE(static_cast<uint32_t>(n), 4);
  putBytes(reinterpret_cast<const unsigned char*>(s), static_cast<unsigned int>(n));
}

void MessagingOutputStream::putByteArray(const unsigned char* data, unsigned int n) {
  putTag(TAG_BYTEARRAY);
  putBE(n, 4);
  putBytes(data, n);
}

void MessagingOutputStream::putBytes(const unsigned char* data, unsigned int n) {
  while (n > 0) {
    if (current == bufferEnd) drain();
    unsigned int room = static_cast<unsigned int>(bufferEnd - current);
    unsigned int take = n < room ? n : room;
    memcpy(current, data, take);
    current += take;
    data += take;
    n -= take;
    bytesPut += take;
  }
}
