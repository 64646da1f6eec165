// MemorySocket: a socket over scripted bytes, for tests of HTTP messages.
// Each read hands out at most the next scripted piece; with nothing left the
// peer has closed. Writes are collected in written.
#ifndef VQCLIENT_HTTP_TESTS_MEMORYSOCKET_H
#define VQCLIENT_HTTP_TESTS_MEMORYSOCKET_H

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "net/AbstractSocket.h"
#include "net/SocketException.h"

namespace com::veloq::testing {

class MemorySocket : public AbstractSocket {
 public:
  MemorySocket() = default;
  explicit MemorySocket(const std::string& bytes) { add(bytes); }
  void add(const std::string& piece) {
    if (!piece.empty()) m_pieces.push_back(piece);
  }

  void readBytes(char* buf, unsigned int& len, unsigned int) override {
    if (m_pieces.empty()) throw SocketException("Connection closed by peer");
    std::string& piece = m_pieces.front();
    len = std::min<unsigned>(len, static_cast<unsigned>(piece.size()));
    std::memcpy(buf, piece.data(), len);
    piece.erase(0, len);
    if (piece.empty()) m_pieces.pop_front();
  }
  // Every scripted piece has arrived.
  void readBytesNoBlock(char* buf, unsigned int& len) override { readBytes(buf, len, 0); }
  void readBytesAll(char* buf, unsigned int len, unsigned int timeoutMs) override {
    for (unsigned done = 0; done < len;) {
      unsigned got = len - done;
      readBytes(buf + done, got, timeoutMs);
      done += got;
    }
  }
  void writeBytes(const char* data, unsigned int len, unsigned int) override { written.append(data, len); }
  void writeBytesNoBlock(const char* data, unsigned int& len, unsigned int) override { written.append(data, len); }
  void close(const std::string& reason) override { closedWith = reason; }
  unsigned short getRemotePort() override { return 4321; }
  std::string getRemoteHost() override { return "127.0.0.1"; }
  unsigned short getLocalPort() override { return 0; }
  std::string getLocalHost() override { return "127.0.0.1"; }

  std::string written;
  std::string closedWith;

 private:
  std::deque<std::string> m_pieces;
};

}  // namespace com::veloq::testing

#endif
