// EngineConnection: the description of one engine-to-engine receive link:
// the source engine's host and port, the channels to receive, whether the
// receiving end may be disconnected when slow, and the connect mode.
//
// Thread safety: a value; distinct objects may be used on distinct threads.
#ifndef VQ_VQENGINECLIENT_ENGINECONNECTION_H
#define VQ_VQENGINECLIENT_ENGINECONNECTION_H

#include <string>
#include <vector>

#include "vqengineclient/EngineClient.h"

namespace com::veloq::engine {

class EngineConnection {
 public:
  // channels is null-terminated. Throws EngineException for a null host or
  // channel array, or a port outside 0..65535.
  EngineConnection(const char* host, int port, bool disconnectSlow, EngineManagement::ConnectMode mode,
                   const char* const* channels);
  EngineConnection(const EngineConnection&) = default;
  EngineConnection& operator=(const EngineConnection&) = default;

  virtual const std::vector<std::string>& getChannels() const { return m_channels; }
  virtual const std::string& getHost() const { return m_host; }
  virtual int getPort() const { return m_port; }
  virtual bool getDisconnectSlow() const { return m_disconnectSlow; }
  virtual EngineManagement::ConnectMode getConnectMode() const { return m_mode; }
  virtual ~EngineConnection() {}

 private:
  void init(const char* host, int port, bool disconnectSlow, EngineManagement::ConnectMode mode,
            const char* const* channels);

  std::string m_host;
  int m_port = 0;
  std::vector<std::string> m_channels;
  bool m_disconnectSlow = false;
  EngineManagement::ConnectMode m_mode = EngineManagement::CONNECT_LEGACY;
};

}  // namespace com::veloq::engine

#endif
