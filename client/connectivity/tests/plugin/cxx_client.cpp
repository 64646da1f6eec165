// A tiny engine client built out of tree: makes an event, and meets the
// client library's exception for a connection it refuses.
#include <vqengineclient/EngineClient.h>
#include <vqengineclient/EngineException.h>

#include <cstdio>

namespace engine = com::veloq::engine;
namespace event = com::veloq::event;

int main() {
  engine::engineInitMessaging("oot-client", false);
  event::Event* tick = event::createEvent("Tick(\"A\",11)", "ticks");
  std::printf("event %s on %s\n", tick->getText(), tick->getChannel());
  event::deleteEvent(tick);
  int status = 1;
  try {
    engine::connectToEngine(nullptr, 1, false, "oot-client");
  } catch (const com::veloq::EngineException& e) {
    std::printf("refused: %s\n", e.what());
    status = 0;
  }
  engine::engineShutdown();
  return status;
}
