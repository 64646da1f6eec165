// SocketReadBuffer: the ring buffer through which a socket is read. It hands
// out byte runs without copying when they lie in one piece, waits for bytes
// with a time limit, looks ahead for a trigger byte without consuming
// anything (the connection dispatcher peeks the first token of a socket) and
// reads CR LF terminated lines with a length limit (HTTP).
//
// Each fill step makes one socket read into all the contiguous free space.
// Time-outs are in milliseconds, 0 meaning no limit. Failures are
// SocketException (SocketException.h): the socket's own exceptions pass
// through unchanged ("Timeout" when nothing arrived in time), the buffer's
// own carry the texts given below. A failed socket read leaves the buffer as
// it was before that read.
//
// Thread safety: none; one thread at a time uses a buffer. The socket is not
// owned and must outlive the buffer.
#ifndef VQCLIENT_NET_SOCKETREADBUFFER_H
#define VQCLIENT_NET_SOCKETREADBUFFER_H

#include <cstdint>
#include <string>

namespace com::veloq {

class AbstractSocket;
class WaitLimit;

class SocketReadBuffer {
 public:
  // size > 0 bytes of storage, allocated now (exhausted memory ends the
  // process); the buffer starts empty.
  SocketReadBuffer(AbstractSocket* socket, unsigned size);
  ~SocketReadBuffer();

  SocketReadBuffer(const SocketReadBuffer&) = delete;
  SocketReadBuffer& operator=(const SocketReadBuffer&) = delete;

  // One fill step: when the buffer is not full, one socket read of at most
  // the contiguous free space, waiting up to timeout.
  void doRead(unsigned timeout);
  // One fill step whose socket read waits at most what is left of limit;
  // throws SocketTimeoutException when nothing is left.
  void doReadWithin(const WaitLimit& limit);
  // Fill steps that take what the socket has received, none waiting, until
  // the buffer is full or nothing more has come; a reader that must not
  // hold its thread waiting calls it. Throws
  // SocketException when the peer has ended or the socket failed before
  // anything more came (a call that took bytes returns with them).
  void takeArrived();

  // Consumes length bytes and returns a pointer to them; null for length 0.
  // A run that lies before the end of the storage is returned in place
  // (valid until the next call) unless destination is given and copy set,
  // when it is copied there. A run that reaches the end of the storage is
  // copied into destination, or, without one, into a malloc block that grows
  // as the bytes arrive; mustFree then comes back true and the caller frees
  // it with free(). timeout bounds the whole call. Throws SocketException
  // "Unable to allocate memory for <n> bytes read from socket" when the
  // block cannot grow (nothing is consumed beyond what arrived before). A
  // failure part-way leaves earlier chunks consumed and frees the block.
  const char* getBytesImpl(unsigned length, bool& mustFree, char* destination, bool copy, unsigned timeout);

  // getBytesImpl with a destination of at least length bytes.
  const char* getBytes(unsigned length, char* destination, bool copy, unsigned timeout);
  // getBytesImpl without a destination.
  const char* getBytes(unsigned length, bool& mustFree, unsigned timeout);

  // Puts c back in front of the read position. Throws "Buffer full in
  // pushBack" when the buffer is full.
  void pushBack(char c);

  // A malloc copy, NUL-terminated, of the bytes before the first byte that
  // is one of triggers (a NUL-terminated set); consumes nothing; the caller
  // frees it. Waits for bytes (each socket read up to timeout) until a
  // trigger arrives. Throws "Unable to find
  // trigger character within limit. First 16 bytes: <dump>" when more than
  // limit bytes precede it, "... within buffer. First 16 bytes: <dump>" when
  // the full buffer holds none, and "... within timeout. Read bytes: <dump>"
  // or "... within timeout. No bytes were read." when a read timed out.
  char* peek(const char* triggers, unsigned long limit, unsigned timeout);

  // Consumes one CR LF terminated line and returns it without the CR LF;
  // each socket read waits up to timeout. A lone CR or LF is an ordinary
  // character. Throws "Line length limit exceeded" unless the line holds
  // fewer than maxLength characters.
  std::string getCRLFLine(unsigned maxLength, unsigned timeout);
  // getCRLFLine whose socket reads together wait at most what is left of
  // limit: a peer that trickles a line byte by byte is still bounded.
  std::string getCRLFLine(unsigned maxLength, const WaitLimit& limit);

  // How getLine's line ended.
  enum class LineEnd { kCRLF, kBareLF, kTooLong };
  // Consumes one line up to and with its LF, within limit, and returns it
  // without its line end; end tells whether a CR came before the LF. When
  // more than maxLength bytes precede the line end it stops there, end
  // kTooLong, and the rest of the line stays unread. A CR elsewhere is an
  // ordinary character. A server's reader of requests takes each line as
  // it ends, so that a line ended by LF alone is refused, never waited past.
  std::string getLine(unsigned maxLength, const WaitLimit& limit, LineEnd& end);
  // Whether getLine(maxLength, ...) would return without reading from the
  // socket: its LF, or more bytes than a line of maxLength may hold, are
  // buffered. Also true when the buffer is full: the line is then read on
  // as the buffer empties.
  bool holdsLine(unsigned maxLength) const;

  // The byte offset bytes past the read position, or -1 when fewer are
  // buffered; consumes nothing.
  int byteAt(unsigned long offset) const;

  // A malloc block of 81 bytes with one hex dump line of the first
  // min(count, 16) buffered bytes; consumes nothing; the caller frees it.
  char* dumpBytesLine(unsigned long count) const;

  // Bytes buffered and not yet consumed.
  int getAvailable() const { return m_available; }
  // The most bytes the buffer holds.
  unsigned getSize() const { return m_size; }

 private:
  // Fill steps until at least count bytes are buffered.
  void fillTo(unsigned count, const WaitLimit& limit);
  // The line reader; fill() makes one fill step.
  template <typename Fill>
  std::string readCRLFLine(unsigned maxLength, Fill fill);
  // Copies count buffered bytes, in ring order from the read position,
  // to out; consumes nothing.
  void copyOut(char* out, unsigned long count) const;
  // "<prefix><dump of the first count buffered bytes, at most 16>".
  std::string withDump(const char* prefix, unsigned long count) const;

  AbstractSocket* m_socket;
  char* m_start;
  // Offsets into the storage; both lie in [0, m_size).
  unsigned m_read = 0;
  unsigned m_write = 0;
  int32_t m_available = 0;
  unsigned m_size;
};

}  // namespace com::veloq

#endif
