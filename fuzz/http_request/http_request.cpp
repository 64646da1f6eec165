// HTTP requests on one connection of the shared port, through the process's
// HTTP server: the request parser (request line, headers, lengths, chunked
// bodies), the lookup of the generic management handlers and the handlers
// themselves, with the POX and JSON readers of "/request" bodies. The input
// arrives in split reads; the answers are thrown away.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzLog.h"
#include "ScriptedPeer.h"
#include "management/GenericHTTPHandlers.h"
#include "net/HTTPConnectionHandler.h"
#include "net/SocketReadBuffer.h"
#include "net/SocketWriteBuffer.h"
#include "testsupport/FakeGenericComponent.h"

using namespace com::veloq;

namespace {

bool installHandlers() {
  static auto* const component = new zavuvivivu::testsupport::FakeGenericComponent();
  initGenericHTTPHandlers(fuzz::fuzzLog(), component);
  return true;
}

}  // namespace

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool installed = installHandlers();
  (void)installed;
  std::unique_ptr<AbstractSocket> socket(fuzz::scriptedPeer(data, size));
  SocketReadBuffer readBuffer(socket.get(), 16384);
  SocketWriteBuffer writeBuffer(socket.get(), 16384);
  HTTPConnectionHandler::getSingleton()->handle(&readBuffer, &writeBuffer, socket.get());
  return 0;
}
