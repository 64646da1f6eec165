// InputByteBufferStream: a serialisation input stream over a caller's bytes,
// read in place; request values are decoded from it. No header is read on
// it, so values carry no tag bytes.
//
// Every read is checked against the end of the bytes: a fixed-width value,
// a string or a byte run that would pass the end throws
// SerialisationException "End of buffer" (or the string texts below) and
// nothing beyond the caller's bytes is ever read.
//
// Thread safety: one thread at a time. The bytes must outlive the stream and
// every pointer it hands out.
#ifndef VQCLIENT_MESSAGE_INPUTBYTEBUFFERSTREAM_H
#define VQCLIENT_MESSAGE_INPUTBYTEBUFFERSTREAM_H

#include "message/MessagingInputStream.h"

namespace com::veloq::transport {

class InputByteBufferStream : public MessagingInputStream {
 public:
  // length < 0 counts as 0.
  InputByteBufferStream(const unsigned char* data, int length);

  // The bytes between the current position and the end.
  unsigned int getStreamLengthRemaining() const { return static_cast<unsigned int>(bufferEnd - current); }

  // Steps over the next n bytes and returns their start; end is set to the
  // byte after them. "End of buffer" when fewer remain (or n < 0).
  const unsigned char* getBytes(int n, const unsigned char*& end);

  // width 1, 2 or 4: the length (the all-ones value meaning null), then the
  // characters and their 0x00, returned in place; null for a null string.
  // Throws SerialisationException "String length exceeeds message length"
  // when the length passes the end or the characters do not end exactly at
  // their 0x00, "End of buffer" when the 0x00 is missing at the end, and
  // "Internal error - non-power-of-2 string length prefix" for another width.
  const char* getStringWithLenPrefix(unsigned int width);

 protected:
  // Nothing follows the caller's bytes: a read past them ends here.
  unsigned int readBytes(unsigned char* data, unsigned int length) override;
};

}  // namespace com::veloq::transport

#endif
