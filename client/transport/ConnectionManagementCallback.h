// ConnectionManagementCallback: hears of every change to the set of
// reconnecting receive connections, so that a host can persist the set and
// re-create it after a restart.
//
// Thread safety: called by the manager with its lock held; an
// implementation must not call back into the manager.
#ifndef VQCLIENT_TRANSPORT_CONNECTIONMANAGEMENTCALLBACK_H
#define VQCLIENT_TRANSPORT_CONNECTIONMANAGEMENTCALLBACK_H

#include <string>
#include <vector>

namespace com::veloq::message {

class ConnectionManagementCallback {
 public:
  virtual ~ConnectionManagementCallback() = default;
  virtual void addConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                             const std::vector<std::string>& channels) = 0;
  virtual void removeConnection(const std::string& host, int port, bool parallel,
                                const std::vector<std::string>& channels) = 0;
};

}  // namespace com::veloq::message

#endif
