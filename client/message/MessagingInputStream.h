// MessagingInputStream: the reading half of the typed serialisation streams
// (see MessagingOutputStream for the encoding). Bytes come from the source
// (readBytes) into the stream's own 8192-byte buffer, or are read in place
// from a caller's memory.
//
// A source that supplies no more bytes while a value is being read ends the
// read with DeSerialisationException "Premature end of file reading from
// input stream" (a source may also throw its own exception). Lengths read
// from the stream never size an allocation before their bytes have arrived:
// strings and byte arrays grow their block as the bytes come, so a lying
// length fails at the end of the input, not by exhausting memory.
//
// Thread safety: a stream is used by one thread at a time.
#ifndef VQCLIENT_MESSAGE_MESSAGINGINPUTSTREAM_H
#define VQCLIENT_MESSAGE_MESSAGINGINPUTSTREAM_H

#include <cstdint>

namespace com::veloq::logging {
class LoggingService;
}

class MessagingInputStream {
 public:
  using LoggingService = com::veloq::logging::LoggingService;

  // An empty stream over its own 8192-byte buffer; the first read fills it.
  explicit MessagingInputStream(LoggingService* logger);
  // Reads the caller's length bytes in place; they must outlive the stream.
  MessagingInputStream(LoggingService* logger, unsigned char* data, unsigned int length);
  virtual ~MessagingInputStream();
  MessagingInputStream(const MessagingInputStream&) = delete;
  MessagingInputStream& operator=(const MessagingInputStream&) = delete;

  // Reads the 16-byte header; DeSerialisationException "Bad magic -- stream
  // does not contain serialised state" when the magic differs.
  void getStreamHeader();
  // True when the header carried stream version 0x04200000.
  bool doesStreamVersionMatch() const;

  bool getBool();
  long getInt64();
  unsigned long getUInt64();
  int getInt32();
  unsigned int getUInt32();
  short getInt16();
  unsigned short getUInt16();
  char getInt8();
  double getFloat64();
  char getChar8();
  // A new NUL-terminated block from malloc (the caller frees it), or null
  // for the null marker.
  char* getString();
  // A new block from malloc with n bytes (the caller frees it); n is set.
  unsigned char* getByteArray(unsigned int& n);
  // Reads and discards a verbose tag string when the format carries them.
  void getVerboseTag();
  // When tags are on, reads one byte and checks it is tag
  // (DeSerialisationException "Tag mismatch on input stream").
  void checkDebugTag(unsigned char tag);
  // One raw byte (no tag).
  unsigned char getByte() {
    if (current == bufferEnd) fillOrFail();
    ++bytesConsumed;
    return *current++;
  }

  int32_t getFileFormat() const { return fileFormat; }
  uint32_t getStreamVersion() const { return streamVersion; }
  uint64_t getBytesConsumed() const { return bytesConsumed; }

 protected:
  // The source: supplies up to length bytes and returns their number; 0
  // means it has no more.
  virtual unsigned int readBytes(unsigned char* data, unsigned int length) = 0;

  // Asks readBytes for up to 8192 bytes into the own buffer.
  void fill();

  int32_t fileFormat = 0;
  uint32_t streamVersion = 0;
  uint64_t bytesFetched = 0;
  uint64_t bytesConsumed = 0;
  unsigned char* buffer;
  unsigned char* current;
  unsigned char* bufferEnd;
  bool ownsBuffer;
  LoggingService* logger;

 private:
  // fill(), failing when the source supplied nothing.
  void fillOrFail();
  uint64_t getBE(unsigned int width);
  // Takes n bytes into a block from malloc that grows as they arrive, with
  // extra zeroed bytes at its end.
  unsigned char* getBlock(uint32_t n, unsigned int extra);
  void tagMismatch(unsigned got, unsigned expected);
};

#endif
