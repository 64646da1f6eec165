/*
 * Builds and writes the streams section of a state dump, and chooses the pile for copies made
 * while marking. During the dump walk, nodes enter their queries through addQueryNode, while
 * sources and listeners go onto the context's lists. After the walk, output turns what was
 * gathered into text. It sorts everything by ordinal first, because the queries are keyed by
 * address and the map's own order says nothing about age. The context holds plain pointers, so the
 * network must still be alive when output runs.
 */
#include "streams/network/Visitors.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "streams/network/MScriptElement.h"
#include "streams/network/Node.h"
#include "streams/network/Query.h"
#include "streams/network/StreamEventExpression.h"
#include "types/EventExpressionInfo.h"
#include "execution/GCState.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStruct.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {

Pile& visitors::copyPile(const Mark<>& mark) {
  const GCState& state = mark.state;
  return state.newPile != nullptr ? *state.newPile : *state.owner->getPile();
}

namespace {

// Stands for a node that waits on no timer; any finite wake-up time is smaller and wins the
// minimum in addQueryNode.
constexpr double kNoWakeup = std::numeric_limits<double>::infinity();

// The nodes of one list in ascending ordinal.
template <class N>
std::vector<const N*> byOrdinal(std::vector<const N*> nodes) {
  std::sort(nodes.begin(), nodes.end(), [](const N* a, const N* b) { return a->ordinal() < b->ordinal(); });
  return nodes;
}

void writeSource(StringBuffer& out, const StreamEventExpression& source) {
  ZavuvivivuTypeDependent* holder = source.getOwner();
  const std::string file = holder != nullptr ? holder->getFilename() : std::string();
  const uint32_t line = holder != nullptr ? holder->getEventExpressionInfo(source.getIndex()).line : 0;
  out << "\t\t\t\tStream event expression at " << file.c_str() << " line " << std::to_string(line).c_str() << "\n";
}

// One aggregate instance: its type, then what the type declares of it.
void writeInstance(StringBuffer& out, ZavuvivivuObjectBase* instance) {
  ZavuvivivuType* type = instance->getType();
  out << "\t\t\t\t\tInstance of " << type->getFullName().c_str();
  if (type->isBuiltin()) {
    out << " (builtin)\n";
    return;
  }
  auto* fields = dynamic_cast<ZavuvivivuStruct*>(instance);
  // An instance that is not a ZavuvivivuStruct counts as having no fields.
  const unsigned count = fields != nullptr ? fields->fieldCount() : 0;
  if (count == 0) {
    out << " (no members)\n";
    return;
  }
  out << ":\n";
  for (unsigned i = 0; i < count; ++i) {
    ZavuvivivuMember* member = type->getMember(i);
    ZavuvivivuType* memberType = fields->fieldType(i);
    const ZavuvivivuValue value = fields->field(i);
    out << "\t\t\t\t\t\t" << (member != nullptr ? member->name : "") << " = ";
    // isPrimitive is tested first because value.o is meaningful only for object types; a primitive
    // zero must still print as a value, not as (null).
    if (memberType != nullptr && (memberType->isPrimitive || value.o != nullptr)) {
      memberType->toStringGraph(value, out, true);
    } else {
      out << "(null)";
    }
    out << "\n";
  }
}

}  // namespace

ToStringAll::Context::Entry& ToStringAll::Context::addQueryNode(const Node* node) {
  const Query* query = &node->owner()->query();
  // The first node of a query sets both figures and later ones can only lower them. Nodes with
  // ordinals 7 and 4 and wake-ups infinity and 12.5 leave 4 and 12.5, so output marks the query as
  // waiting on a timer.
  auto [at, made] = queries.try_emplace(query, Entry{node->ordinal(), node->wakeupTime(), {}});
  Entry& entry = at->second;
  if (!made) {
    entry.lowestOrdinal = std::min(entry.lowestOrdinal, node->ordinal());
    entry.earliestWakeup = std::min(entry.earliestWakeup, node->wakeupTime());
  }
  return entry;
}

void ToStringAll::Context::output(StringBuffer& out) const {
  out << "\t\t\tStreams:\n";
  for (const StreamEventExpression* source : byOrdinal(eventSources)) writeSource(out, *source);

  // Sorts pointers to the entries, which avoids copying their instance lists.
  std::vector<std::pair<const Query*, const Entry*>> byAge;
  byAge.reserve(queries.size());
  for (const auto& [query, entry] : queries) byAge.emplace_back(query, &entry);
  std::sort(byAge.begin(), byAge.end(),
            [](const auto& a, const auto& b) { return a.second->lowestOrdinal < b.second->lowestOrdinal; });
  for (const auto& [query, entry] : byAge) {
    const Query::Location& where = query->location();
    out << "\t\t\t\tQuery at " << where.file.c_str() << " line " << std::to_string(where.line).c_str();
    if (entry->earliestWakeup < kNoWakeup) out << " (waiting on timer)";
    if (!entry->instances.empty()) out << ":";
    out << "\n";
    for (ZavuvivivuObjectBase* instance : entry->instances) writeInstance(out, instance);
  }

  for (const MScriptElement* listener : byOrdinal(listeners)) listener->toStringAll(out);
  out << "\n";
}

}  // namespace com::veloq::zavuvivivu::esq
