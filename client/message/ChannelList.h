// The printed form of a channel list in log lines: "[a,b]", the empty name
// as "<wildcard channel>", and "<no channels>" for an empty list.
//
// Thread safety: stateless.
#ifndef VQCLIENT_MESSAGE_CHANNELLIST_H
#define VQCLIENT_MESSAGE_CHANNELLIST_H

#include <ostream>
#include <string>
#include <vector>

namespace com::veloq::message {

std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& channels);

}  // namespace com::veloq::message

#endif
