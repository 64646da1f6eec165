// OutputByteBufferStream: a serialisation output stream whose sink is a
// growing block of memory; request values are encoded into it before the
// control connection sends them. No header is written on it, so values carry
// no tag bytes.
//
// Bytes reach the block only when the stream hands its buffer on: call
// flush() before getBuffer() and getLength(). The destructor frees the block
// without flushing.
//
// Thread safety: one thread at a time.
#ifndef VQCLIENT_MESSAGE_OUTPUTBYTEBUFFERSTREAM_H
#define VQCLIENT_MESSAGE_OUTPUTBYTEBUFFERSTREAM_H

#include "message/MessagingOutputStream.h"
#include "vqtl/Vector.h"

namespace com::veloq::transport {

class OutputByteBufferStream : public MessagingOutputStream {
 public:
  OutputByteBufferStream();

  // width 1, 2 or 4: the length n in width bytes (the all-ones value for a
  // null string), then the n characters and a 0x00. The caller keeps n below
  // the null marker of the width. Another width throws SerialisationTypeError
  // "Type mismatch".
  void putStringWithLenPrefix(unsigned int width, const char* s);

  // The flushed bytes; valid until the next flush or the stream's end.
  const unsigned char* getBuffer() const { return m_bytes.items(); }
  unsigned int getLength() const { return static_cast<unsigned int>(m_bytes.count()); }

  // Takes back what was put since the flushed length was `length`: the
  // bytes not yet flushed are dropped and the flushed block is cut to its
  // first `length` bytes (kept whole when it is not longer). For writers
  // that must leave no trace of a value they could not finish.
  void truncate(unsigned int length);

  // Replaces four flushed bytes at offset with v, big-endian: for a count
  // written before the items it counts are known. offset + 4 must not pass
  // getLength() (else SerialisationException "End of buffer").
  void overwriteUInt32(unsigned int offset, unsigned int v);

 protected:
  // Appends the bytes to the block.
  void writeBytes(const unsigned char* data, unsigned int length) override;

 private:
  vqtl::Vector<unsigned char> m_bytes{true};
};

}  // namespace com::veloq::transport

#endif
