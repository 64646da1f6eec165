#include "definitions/StreamDefinitionTable.h"

#include <memory>

#include "execution/StreamRuntime.h"
#include "types/CompilerException.h"

namespace com::veloq::zavuvivivu::esq {

StreamDefinitionTable& StreamDefinitionTable::of(ZavuvivivuTypeDependent& owner) {
  if (StreamDefinitionTable* table = find(owner)) return *table;
  auto table = std::make_unique<StreamDefinitionTable>();
  StreamDefinitionTable& made = *table;
  owner.setStreamDefinitions(std::move(table));
  return made;
}

void StreamDefinitionTable::deletePersistData() {
  for (unsigned long i = 0; i < queries.count(); ++i) queries[i].deletePersistData();
  for (unsigned long i = 0; i < listeners.count(); ++i) listeners[i].deletePersistData();
}

void StreamDefinitionTable::recover(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& owner) {
  for (unsigned long i = 0; i < queries.count(); ++i) queries[i].recoverQueries(recoverer, owner);
  for (unsigned long i = 0; i < listeners.count(); ++i) listeners[i].recoverListeners(recoverer, owner);
}

uint16_t addStreamQueryDefinition(ZavuvivivuTypeDependent& owner, StreamQueryDefinition& definition) {
  vqtl::Vector<StreamQueryDefinition>& queries = StreamDefinitionTable::of(owner).queries;
  // The index is QUERY's 16-bit operand: one more query would wrap to 0
  // and build another query's network.
  if (queries.count() > UINT16_MAX) {
    throw CompilerException("Too many stream queries defined", "OtherInternalException");
  }
  // A query network reads one stream or joins two: no other definition is
  // kept, whatever made it.
  streamRuntime().checkQueryInputs(definition);
  auto index = static_cast<uint16_t>(queries.add(definition));
  queries[index].fixupParent(&owner, index);
  queries[index].init();
  return index;
}

uint16_t addStreamListenerDefinition(ZavuvivivuTypeDependent& owner, StreamListenerDefinition& definition) {
  vqtl::Vector<StreamListenerDefinition>& listeners = StreamDefinitionTable::of(owner).listeners;
  // The index is a 16-bit operand of FROM and its named forms: one more
  // listener would wrap to 0 and run another listener's definition.
  if (listeners.count() > UINT16_MAX) {
    throw CompilerException("Too many listeners defined", "OtherInternalException");
  }
  definition.init();
  auto index = static_cast<uint16_t>(listeners.add(definition));
  listeners[index].setParent(&owner);
  return index;
}

unsigned long numStreamQueryDefinitions(const ZavuvivivuTypeDependent& owner) {
  const StreamDefinitionTable* table = StreamDefinitionTable::find(owner);
  return table == nullptr ? 0 : table->queries.count();
}

uint16_t getStreamQueryDefinitionIndex(const ZavuvivivuTypeDependent& owner, const StreamQueryDefinition* definition) {
  return static_cast<uint16_t>(definition - StreamDefinitionTable::find(owner)->queries.items());
}

uint16_t getStreamListenerDefinitionIndex(const ZavuvivivuTypeDependent& owner,
                                          const StreamListenerDefinition* definition) {
  return static_cast<uint16_t>(definition - StreamDefinitionTable::find(owner)->listeners.items());
}

}  // namespace com::veloq::zavuvivivu::esq
