// ScriptedPeer: the far end of a connection as the fuzz targets play it: the
// input's bytes arrive cut into the pieces of FuzzInput::splitReads, as a
// peer's writes would, and the connection then finds the peer gone. What the
// connection writes back is thrown away. The socket is the test suites'
// scripted memory socket.
#ifndef VQFUZZ_SUPPORT_SCRIPTEDPEER_H
#define VQFUZZ_SUPPORT_SCRIPTEDPEER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "../../client/http/tests/MemorySocket.h"
#include "FuzzInput.h"

namespace com::veloq::fuzz {

// A new socket (the caller or the connection it is given to owns it) over
// the bytes.
inline testing::MemorySocket* scriptedPeer(const uint8_t* data, size_t size) {
  auto* socket = new testing::MemorySocket();
  for (const std::string& piece : FuzzInput::splitReads(std::string(reinterpret_cast<const char*>(data), size))) {
    socket->add(piece);
  }
  return socket;
}

}  // namespace com::veloq::fuzz

#endif
