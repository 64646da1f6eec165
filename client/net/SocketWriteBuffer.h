// SocketWriteBuffer: collects the small writes to a socket so that they go
// out in one socket write. Every socket write sends all pending bytes, with
// no time limit; data larger than the whole buffer bypasses it. A
// connection whose client may not read may hold its writes instead
// (holdWrites), and write them as the socket takes them (writeHeld),
// without waiting.
//
// Failures are the socket's own SocketException, passed through.
//
// Thread safety: none; the owning connection writes under its socket write
// lock. The socket is not owned and must outlive the buffer.
#ifndef VQCLIENT_NET_SOCKETWRITEBUFFER_H
#define VQCLIENT_NET_SOCKETWRITEBUFFER_H

#include <cstddef>
#include <string>

namespace com::veloq {

class AbstractSocket;

class SocketWriteBuffer {
 public:
  // size > 0 bytes of storage, allocated now (exhausted memory ends the
  // process); the buffer starts empty.
  SocketWriteBuffer(AbstractSocket* socket, unsigned size);
  // Pending bytes are not written.
  ~SocketWriteBuffer();

  SocketWriteBuffer(const SocketWriteBuffer&) = delete;
  SocketWriteBuffer& operator=(const SocketWriteBuffer&) = delete;

  // Appends length bytes (none for length <= 0), writing the pending bytes
  // first when they do not fit and at once when they fill the buffer.
  void putBytes(const char* data, int length);
  // Appends the characters of text (none when null), then CR LF.
  void putCRLFLine(const char* text);
  // Writes the pending bytes, if any.
  void flush();
  // The pending bytes and their count; null and 0 when none. Changes nothing.
  const char* getBufferToWrite(unsigned& length) const;
  // Forgets the pending bytes, for a caller that wrote them itself.
  void reset() { m_current = 0; }
  // From now on what is written is held, however long, not written to the
  // socket, until writeHeld has written it all.
  void holdWrites() { m_holding = true; }
  // Writes what the socket takes of the held bytes without waiting; true
  // once none is left (writes then go out as before). Throws the socket's
  // SocketException.
  bool writeHeld();
  // Whether bytes are held for writeHeld.
  bool holds() const { return m_holding; }

 private:
  void putByte(char c);

  AbstractSocket* m_socket;
  char* m_start;
  unsigned m_size;
  // Offset where the next byte goes; the pending bytes lie before it.
  unsigned m_current = 0;
  bool m_holding = false;
  std::string m_held;
  size_t m_heldAt = 0;
};

}  // namespace com::veloq

#endif
