// Request frames, as a peer sends them on a connection of the shared port:
// the connection's reader takes the frames off a socket that delivers the
// input in split reads, decodes each (requests with their serialised values,
// responses, exceptions, the switch frame) and runs the requests, which the
// base connection answers "Request not recognised".
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzLog.h"
#include "ScriptedPeer.h"
#include "platform/IntrusivePtr.h"
#include "transport/Connection.h"

using namespace com::veloq;
using namespace com::veloq::transport;

namespace {

class PeerConnection : public Connection {
 public:
  PeerConnection(AbstractSocket* socket, ConnectionThreadPool* pool) : Connection(socket, pool, nullptr, true, "fuzz") {}
};

ConnectionThreadPool& pool() {
  static auto* const workers = new ConnectionThreadPool("FuzzRequestPool", 2, 0);
  return *workers;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IntrusivePtr<PeerConnection> connection(new PeerConnection(fuzz::scriptedPeer(data, size), &pool()), "fuzz");
  connection->readJob();
  connection->close();
  fuzz::awaitRunners(*connection);
  return 0;
}
