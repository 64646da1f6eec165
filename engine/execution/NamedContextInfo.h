// NamedContextInfo: one context as the management and client interfaces list
// it (Context::listContexts): its name, how many monitor instances it holds,
// how long its queue is and the channels its instances subscribe to.
#ifndef VQENGINE_EXECUTION_NAMEDCONTEXTINFO_H
#define VQENGINE_EXECUTION_NAMEDCONTEXTINFO_H

#include <cstdint>
#include <set>
#include <string>

namespace com::veloq::zavuvivivu {

struct NamedContextInfo {
  // Left empty by the engine; consumers may fill it.
  std::string description;
  std::string name;
  uint64_t monitorInstanceCount = 0;
  uint64_t queueSize = 0;
  // Distinct channel names, in ascending order.
  std::set<std::string> channels;
};

}  // namespace com::veloq::zavuvivivu

#endif
