// PersistentReceivingConnectionKey: what names one reconnecting receive
// connection in its manager: the sender's host and port, the mode, and in
// parallel mode the one channel the connection carries (empty otherwise).
//
// Order: host, port, channel, then a parallel key before a legacy one.
//
// Thread safety: a plain value.
#ifndef VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTIONKEY_H
#define VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTIONKEY_H

#include <string>
#include <tuple>
#include <vector>

namespace com::veloq::message {

struct PersistentReceivingConnectionKey {
  // The channel is kept only for a parallel request of exactly one channel.
  PersistentReceivingConnectionKey(const std::string& host, int port, bool parallel,
                                   const std::vector<std::string>& channels)
      : host(host),
        channel(parallel && channels.size() == 1 ? channels.front() : std::string()),
        port(port),
        parallel(parallel) {}

  bool operator<(const PersistentReceivingConnectionKey& other) const {
    return std::tie(host, port, channel, other.parallel) < std::tie(other.host, other.port, other.channel, parallel);
  }

  std::string host;
  std::string channel;
  int port;
  bool parallel;
};

}  // namespace com::veloq::message

#endif
