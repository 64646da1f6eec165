// MessagingOutputStream: the writing half of the typed serialisation
// streams. Values (integers of 8 to 64 bits, booleans, characters, doubles,
// strings and byte arrays) are put big-endian into the stream's own
// 8192-byte buffer, which is handed to the sink (writeBytes) whenever it
// fills and on flush(), so a sink sees one call per buffer, not per value.
//
// After putStreamHeader() (magic "VELOQ-CSD", file format 1, stream version
// 0x04200000) every value except a string carries a tag byte (0x80..0x8C)
// that the reader checks. Strings always carry their marker: 0x8B, length,
// characters; a null string is the single byte 0x8D.
//
// Failures of the sink are SerialisationException. A subclass that writes its
// remaining bytes in its destructor must not let an exception leave it.
//
// Thread safety: a stream is used by one thread at a time.
#ifndef VQCLIENT_MESSAGE_MESSAGINGOUTPUTSTREAM_H
#define VQCLIENT_MESSAGE_MESSAGINGOUTPUTSTREAM_H

#include <cstdint>

namespace com::veloq::logging {
class LoggingService;
}

class MessagingOutputStream {
 public:
  using LoggingService = com::veloq::logging::LoggingService;

  static constexpr unsigned int BUFFER_SIZE = 8192;
  // The stream header's fields.
  static constexpr unsigned char MAGIC[10] = {'V', 'E', 'L', 'O', 'Q', '-', 'C', 'S', 'D', 0};
  static constexpr uint16_t FILE_FORMAT = 1;
  static constexpr uint32_t STREAM_VERSION = 0x04200000;

  // The value tags.
  enum Tag : unsigned char {
    TAG_BOOL = 0x80,
    TAG_INT64 = 0x81,
    TAG_UINT64 = 0x82,
    TAG_INT32 = 0x83,
    TAG_UINT32 = 0x84,
    TAG_INT16 = 0x85,
    TAG_UINT16 = 0x86,
    TAG_INT8 = 0x87,
    TAG_UINT8 = 0x88,
    TAG_FLOAT64 = 0x89,
    TAG_CHAR8 = 0x8A,
    TAG_STRING = 0x8B,
    TAG_BYTEARRAY = 0x8C,
    TAG_NULLSTRING = 0x8D,
  };

  // logger (not owned, may be null) receives the stream's error reports.
  explicit MessagingOutputStream(LoggingService* logger);
  virtual ~MessagingOutputStream();
  MessagingOutputStream(const MessagingOutputStream&) = delete;
  MessagingOutputStream& operator=(const MessagingOutputStream&) = delete;

  // Writes the header and turns tags on for every value put afterwards.
  void putStreamHeader();

  void putBool(bool v);
  void putInt64(long v);
  void putUInt64(unsigned long v);
  void putInt32(int v);
  void putUInt32(unsigned int v);
  void putInt16(short v);
  void putUInt16(unsigned short v);
  void putInt8(char v);
  void putUInt8(unsigned char v);
  void putFloat64(double v);
  void putChar8(char v);
  // 0x8D for null, else 0x8B, strlen(s) and the characters (no terminator).
  void putString(const char* s);
  // The tag (when on), n and the bytes.
  void putByteArray(const unsigned char* data, unsigned int n);
  // The bytes as they are: no tag, no length.
  void putBytes(const unsigned char* data, unsigned int n);

  // Hands the buffered bytes to writeBytes (also when there are none) and
  // empties the buffer.
  void flush();

  // Bytes put so far, tags included.
  uint64_t getBytesPut() const { return bytesPut; }

 protected:
  // The sink: takes all length bytes or throws SerialisationException.
  virtual void writeBytes(const unsigned char* data, unsigned int length) = 0;

  // For destructors of subclasses: flushes, and logs instead of throwing
  // when the sink fails.
  void flushQuietly() noexcept;

  unsigned char* buffer;
  unsigned char* current;
  unsigned char* bufferEnd;
  // Bit 0: put a tag byte before each tagged value.
  int32_t flags = 0;
  uint64_t bytesPut = 0;
  LoggingService* logger;

 private:
  void putTag(unsigned char tag) {
    if (flags & 1) putByte(tag);
  }
  void putByte(unsigned char b) {
    if (current == bufferEnd) drain();
    *current++ = b;
    ++bytesPut;
  }
  // Big-endian value of width bytes.
  void putBE(uint64_t v, unsigned int width);
  // Hands the full buffer to the sink and starts it again.
  void drain();
};

#endif
