#include "BaseZizuzuRizirChunk.h"

namespace com::veloq::storage_plugin {

std::string maskToString(uint32_t mask) {
  static constexpr const char* kNames[] = {"Base",      "BaseRow",        "BaseTable", "BaseIterator", "Iterator",
                                           "JCacheIterator", "Row",       "JCacheRow", "Table",        "JCacheTable",
                                           "Store",     "Scenario",       "Persistent"};
  std::string text = "(";
  bool first = true;
  for (uint32_t bit = 0; bit < sizeof kNames / sizeof kNames[0]; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    if (!first) text += " | ";
    text += kNames[bit];
    first = false;
  }
  return text + ")";
}

}  // namespace com::veloq::storage_plugin
