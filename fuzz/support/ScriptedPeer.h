// ScriptedPeer: the far end of a connection as the fuzz targets play it: the
// input's bytes arrive cut into the pieces of FuzzInput::splitReads, as a
// peer's writes would, and the connection then finds the peer gone. What the
// connection writes back is thrown away. The socket is the test suites'
// scripted memory socket.
#ifndef VQFUZZ_SUPPORT_SCRIPTEDPEER_H
#define VQFUZZ_SUPPORT_SCRIPTEDPEER_H

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "../../client/http/tests/MemorySocket.h"
#include "FuzzInput.h"
#include "net/SocketException.h"
#include "transport/Connection.h"

namespace com::veloq::fuzz {

// The scripted socket, closed as a real one closes: writes after close()
// fail, so that nothing waits for an answer that cannot come.
class ScriptedSocket : public testing::MemorySocket {
 public:
  void writeBytes(const char* data, unsigned int len, unsigned int timeoutMs) override {
    if (closed_) throw SocketException("Socket closed");
    MemorySocket::writeBytes(data, len, timeoutMs);
  }
  void writeBytesNoBlock(const char* data, unsigned int& len, unsigned int timeoutMs) override {
    if (closed_) throw SocketException("Socket closed");
    MemorySocket::writeBytesNoBlock(data, len, timeoutMs);
  }
  void close(const std::string& reason) override {
    closed_ = true;
    MemorySocket::close(reason);
  }

 private:
  std::atomic<bool> closed_{false};
};

// A new socket (the caller or the connection it is given to owns it) over
// the bytes.
inline ScriptedSocket* scriptedPeer(const uint8_t* data, size_t size) {
  auto* socket = new ScriptedSocket();
  for (const std::string& piece : FuzzInput::splitReads(std::string(reinterpret_cast<const char*>(data), size))) {
    socket->add(piece);
  }
  return socket;
}

// Waits (up to a minute) until only the caller's reference to connection is
// left: every request runner holds one while it runs.
inline void awaitRunners(const transport::Connection& connection) {
  for (int i = 0; i < 60000 && connection.getUserCount() > 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace com::veloq::fuzz

#endif
