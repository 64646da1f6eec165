/*
 * Checks and stores an engine connection's settings.
 */
#include "vqengineclient/EngineConnection.h"

#include <cstdint>

#include "engineclient/EngineException.h"

namespace com::veloq::engine {

EngineConnection::EngineConnection(const char* host, int port, bool disconnectSlow, EngineManagement::ConnectMode mode,
                                   const char* const* channels) {
  init(host, port, disconnectSlow, mode, channels);
}

void EngineConnection::init(const char* host, int port, bool disconnectSlow, EngineManagement::ConnectMode mode,
                            const char* const* channels) {
  // Both checks come before the first assignment, so a rejected call leaves the members untouched.
  if (host == nullptr || channels == nullptr)
    throw EngineException("EngineConnection cannot be created with null host or channels");
  // The cast turns -1 into 4294967295, so one comparison rejects negative ports as well as 65536;
  // 0 passes.
  if (static_cast<uint32_t>(port) > 65535)
    throw EngineException("EngineConnection cannot be created with invalid port value");
  m_host = host;
  m_port = port;
  m_disconnectSlow = disconnectSlow;
  m_mode = mode;
  // The list ends at its null pointer; an immediate null adds no channel.
  for (const char* const* channel = channels; *channel != nullptr; ++channel) m_channels.emplace_back(*channel);
}

}  // namespace com::veloq::engine
