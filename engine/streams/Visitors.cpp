/*
 * Gathers one entry per query from the nodes passed to addQueryNode, then prints a line for each
 * query, ordered by lowest node ordinal. Output shows only what was added before it.
 */
#include "streams/Visitors.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engineclient/StringBuffer.h"
#include "streams/Node.h"
#include "streams/Query.h"

namespace com::veloq::zavuvivivu::esq {

ToStringAll::Context::Entry& ToStringAll::Context::addQueryNode(const Node* node) {
  const Query* query = &node->owner()->query();
  // An existing entry is left untouched here and lowered below: ordinals 7, then 4, then 9 leave
  // 4.
  auto [at, made] = queries_.try_emplace(query, Entry{node->ordinal(), node->wakeup()});
  Entry& entry = at->second;
  if (!made) {
    entry.lowestOrdinal = std::min(entry.lowestOrdinal, node->ordinal());
    entry.earliestWakeup = std::min(entry.earliestWakeup, node->wakeup());
  }
  return entry;
}

void ToStringAll::Context::output(StringBuffer& out) const {
  out << "\t\t\tStreams:\n";
  std::vector<std::pair<const Query*, Entry>> byAge(queries_.begin(), queries_.end());
  std::sort(byAge.begin(), byAge.end(),
            [](const auto& a, const auto& b) { return a.second.lowestOrdinal < b.second.lowestOrdinal; });
  for (const auto& [query, entry] : byAge) {
    const Query::Location& where = query->location();
    out << "\t\t\t\tQuery at " << where.file.c_str() << " line " << std::to_string(where.line).c_str();
    // An infinite wakeup means that none of the query's added nodes has a timer to wait for.
    if (entry.earliestWakeup < std::numeric_limits<double>::infinity()) out << " (waiting on timer)";
    out << "\n";
  }
  out << "\n";
}

}  // namespace com::veloq::zavuvivivu::esq
