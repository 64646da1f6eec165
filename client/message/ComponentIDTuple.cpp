// Component ids read from text, as management URIs carry them.
#include "message/ComponentIDTuple.h"

#include "platform/Platform.h"

namespace com::veloq::message {

ComponentIDTuple::ComponentIDTuple(const std::string& text) {
  size_t end = text.find_first_of(":/");
  std::string first = text.substr(0, end);
  physicalId = static_cast<uint64_t>(Platform::char8ToInt64(first.c_str(), nullptr, false));
  if (end == std::string::npos) {
    logicalId = physicalId;
    return;
  }
  size_t next = text.find_first_of(":/", end + 1);
  std::string second = text.substr(end + 1, next == std::string::npos ? std::string::npos : next - end - 1);
  logicalId = static_cast<uint64_t>(Platform::char8ToInt64(second.c_str(), nullptr, false));
}

}  // namespace com::veloq::message
