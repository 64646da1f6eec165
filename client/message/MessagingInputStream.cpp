#include "message/MessagingInputStream.h"

#include <cstdlib>
#include <cstring>

#include "logging/LoggingService.h"
#include "message/MessagingOutputStream.h"
#include "message/SerialisationException.h"
#include "vqcommon/vq_memory.h"

namespace {

constexpr unsigned int BUFFER_SIZE = MessagingOutputStream::BUFFER_SIZE;
// The first block of a string or byte array; it grows as bytes arrive.
constexpr uint64_t FIRST_BLOCK = 65536;

void* checkedRealloc(void* block, uint64_t size) {
  void* grown = realloc(block, size);
  if (grown == nullptr) {
    free(block);
    vq_outOfMemory();
  }
  return grown;
}

}  // namespace

MessagingInputStream::MessagingInputStream(LoggingService* logger) : ownsBuffer(true), logger(logger) {
  buffer = static_cast<unsigned char*>(malloc(BUFFER_SIZE));
  if (buffer == nullptr) vq_outOfMemory();
  current = buffer;
  bufferEnd = buffer;
}

MessagingInputStream::MessagingInputStream(LoggingService* logger, unsigned char* data, unsigned int length)
    : bytesFetched(length), buffer(data), current(data), bufferEnd(data + length), ownsBuffer(false), logger(logger) {}

MessagingInputStream::~MessagingInputStream() {
  if (ownsBuffer) free(buffer);
}

void MessagingInputStream::fill() {
  // A stream over a caller's memory has no room of its own to fill: its
  // source can only report that nothing follows.
  unsigned int supplied = readBytes(buffer, ownsBuffer ? BUFFER_SIZE : 0);
  current = buffer;
  bufferEnd = buffer + supplied;
  bytesFetched += supplied;
}

void MessagingInputStream::fillOrFail() {
  fill();
  if (current == bufferEnd) throw DeSerialisationException("Premature end of file reading from input stream");
}

uint64_t MessagingInputStream::getBE(unsigned int width) {
  uint64_t v = 0;
  if (static_cast<unsigned int>(bufferEnd - current) >= width) {
    for (unsigned int i = 0; i < width; ++i) v = (v << 8) | *current++;
    bytesConsumed += width;
    return v;
  }
  for (unsigned int i = 0; i < width; ++i) v = (v << 8) | getByte();
  return v;
}

void MessagingInputStream::getStreamHeader() {
  for (unsigned char expected : MessagingOutputStream::MAGIC) {
    if (getByte() != expected) throw DeSerialisationException("Bad magic -- stream does not contain serialised state");
  }
  fileFormat = static_cast<int32_t>(getBE(2));
  streamVersion = static_cast<uint32_t>(getBE(4));
  if (logger != nullptr && logger->isEnabled(com::veloq::logging::LoggingService::DEBUG)) {
    logger->logDebug("Got serialisation stream magic OK");
    logger->logDebug("Serialisation file format = %u", static_cast<unsigned>(fileFormat));
    logger->logDebug("Serialisation stream version = %u", streamVersion);
  }
}

bool MessagingInputStream::doesStreamVersionMatch() const {
  return streamVersion == MessagingOutputStream::STREAM_VERSION;
}

void MessagingInputStream::tagMismatch(unsigned got, unsigned expected) {
  if (logger != nullptr) {
    logger->logStackTrace(com::veloq::logging::LoggingService::DEBUG,
                          "Serialisation tag mismatch: Got %x, expecting %x", got, expected);
  }
  throw DeSerialisationException("Tag mismatch on input stream");
}

void MessagingInputStream::checkDebugTag(unsigned char tag) {
  if ((fileFormat & 1) == 0) return;
  unsigned char got = getByte();
  if (got != tag) tagMismatch(got, tag);
}

bool MessagingInputStream::getBool() {
  checkDebugTag(MessagingOutputStream::TAG_BOOL);
  return getByte() != 0;
}
long MessagingInputStream::getInt64() {
  checkDebugTag(MessagingOutputStream::TAG_INT64);
  return static_cast<long>(getBE(8));
}
unsigned long MessagingInputStream::getUInt64() {
  checkDebugTag(MessagingOutputStream::TAG_UINT64);
  return getBE(8);
}
int MessagingInputStream::getInt32() {
  checkDebugTag(MessagingOutputStream::TAG_INT32);
  return static_cast<int32_t>(getBE(4));
}
unsigned int MessagingInputStream::getUInt32() {
  checkDebugTag(MessagingOutputStream::TAG_UINT32);
  return static_cast<uint32_t>(getBE(4));
}
short MessagingInputStream::getInt16() {
  checkDebugTag(MessagingOutputStream::TAG_INT16);
  return static_cast<int16_t>(getBE(2));
}
unsigned short MessagingInputStream::getUInt16() {
  checkDebugTag(MessagingOutputStream::TAG_UINT16);
  return static_cast<uint16_t>(getBE(2));
}
char MessagingInputStream::getInt8() {
  checkDebugTag(MessagingOutputStream::TAG_INT8);
  return static_cast<char>(getByte());
}
double MessagingInputStream::getFloat64() {
  checkDebugTag(MessagingOutputStream::TAG_FLOAT64);
  uint64_t bits = getBE(8);
  double v;
  memcpy(&v, &bits, sizeof v);
  return v;
}
char MessagingInputStream::getChar8() {
  checkDebugTag(MessagingOutputStream::TAG_CHAR8);
  return static_cast<char>(getByte());
}

unsigned char* MessagingInputStream::getBlock(uint32_t n, unsigned int extra) {
  const uint64_t full = uint64_t{n} + extra;
  uint64_t capacity = (n < FIRST_BLOCK ? n : FIRST_BLOCK) + uint64_t{extra};
  auto* block = static_cast<unsigned char*>(checkedRealloc(nullptr, capacity > 0 ? capacity : 1));
  uint64_t have = 0;
  try {
    while (have < n) {
      if (current == bufferEnd) fillOrFail();
      uint64_t chunk = static_cast<uint64_t>(bufferEnd - current);
      if (chunk > n - have) chunk = n - have;
      if (have + chunk + extra > capacity) {
        capacity = capacity * 2 < full ? capacity * 2 : full;
        if (capacity < have + chunk + extra) capacity = have + chunk + extra;
        block = static_cast<unsigned char*>(checkedRealloc(block, capacity));
      }
      memcpy(block + have, current, chunk);
      current += chunk;
      have += chunk;
      bytesConsumed += chunk;
    }
  } catch (...) {
    free(block);
    throw;
  }
  memset(block + n, 0, extra);
  return block;
}

char* MessagingInputStream::getString() {
  unsigned char marker = getByte();
  if (marker == MessagingOutputStream::TAG_NULLSTRING) return nullptr;
  if (marker != MessagingOutputStream::TAG_STRING) {
    if (logger != nullptr) {
      logger->logStackTrace(com::veloq::logging::LoggingService::DEBUG,
                            "Serialisation tag mismatch: Got %x, expecting %x or %x", marker,
                            unsigned{MessagingOutputStream::TAG_STRING}, unsigned{MessagingOutputStream::TAG_NULLSTRING});
    }
    throw DeSerialisationException("Tag mismatch on input stream");
  }
  uint32_t n = static_cast<uint32_t>(getBE(4));
  return reinterpret_cast<char*>(getBlock(n, 1));
}

unsigned char* MessagingInputStream::getByteArray(unsigned int& n) {
  checkDebugTag(MessagingOutputStream::TAG_BYTEARRAY);
  uint32_t length = static_cast<uint32_t>(getBE(4));
  unsigned char* block = getBlock(length, 0);
  n = length;
  return block;
}

void MessagingInputStream::getVerboseTag() {
  if ((fileFormat & 2) == 0) return;
  free(getString());
}
