// Message frames, as a sending component's connection carries them: the
// accepted message connection consumes the opening token, answers the
// connect requests, and after the peer's switch frame reads message frames
// (events, injection fragments, deletions, application messages, close)
// and assembles them into batches. The input arrives in split reads.
// Delivered batches are copied and compared, as a receiver would walk them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzLog.h"
#include "ScriptedPeer.h"
#include "message/Message.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "platform/IntrusivePtr.h"
#include "transport/MessageConnection.h"

using namespace com::veloq;
using namespace com::veloq::transport;

namespace {

class PeerMessageConnection : public MessageConnection {
 public:
  explicit PeerMessageConnection(AbstractSocket* socket)
      : MessageConnection(socket, new SocketReadBuffer(socket, kBufferSize), new SocketWriteBuffer(socket, kBufferSize)) {}

  // A receiver's private copy must write the same frames as the batch read
  // (compared as bytes: an event time may be any double, NaN included).
  void deliver(Message* message, bool) override {
    Message copy(*message);
    if (frames(copy) != frames(*message)) __builtin_trap();
  }

 private:
  static std::vector<unsigned char> frames(const Message& message) {
    unsigned int size = 0;
    unsigned int firstFrameEnd = 0;
    message.write(nullptr, size, false, firstFrameEnd);
    std::vector<unsigned char> bytes(size);
    unsigned int position = 0;
    message.write(bytes.data(), position, false, firstFrameEnd);
    return bytes;
  }
};

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IntrusivePtr<PeerMessageConnection> connection(new PeerMessageConnection(fuzz::scriptedPeer(data, size)), "fuzz");
  try {
    connection->negotiate(false);
  } catch (const std::exception&) {
    connection->close();
    return 0;
  }
  connection->readAll();
  connection->close();
  fuzz::awaitRunners(*connection);
  return 0;
}
