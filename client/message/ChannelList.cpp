#include "message/ChannelList.h"

namespace com::veloq::message {

std::ostream& operator<<(std::ostream& out, const std::vector<std::string>& channels) {
  if (channels.empty()) return out << "<no channels>";
  out << "[";
  for (size_t i = 0; i < channels.size(); ++i) {
    if (i != 0) out << ",";
    out << (channels[i].empty() ? "<wildcard channel>" : channels[i].c_str());
  }
  return out << "]";
}

}  // namespace com::veloq::message
