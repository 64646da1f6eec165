// esq::StreamDefinitionTable: the stream-query and stream-listener
// definitions of one type dependent, numbered by the 16-bit indexes that
// QUERY, FROM and their named forms carry as operands.
//
// The table is the dependant's StreamDefinitions: made empty and handed to
// the dependant when its first definition is registered, deleted with it.
// The dependant reaches it only through that interface (dropping what the
// definitions persisted when it dies, recovering their instances), so the
// type layer needs none of the definitions' headers.
//
//   uint16_t index = esq::addStreamQueryDefinition(*owner, definition);
//   const esq::StreamQueryDefinition& query = esq::getStreamQueryDefinition(*owner, index);
//
// Contracts: the by-index getters trust their index (callers only pass
// indexes that registration gave out for this owner, so the table exists);
// the count is 0 for an owner without a table. The tables are
// vqtl::Vectors that move their definitions when they grow: nothing keeps a
// definition's address across a registration.
//
// Thread safety: filled by the compiler under the name store's change
// locks, read afterwards without locks.
#ifndef VQENGINE_DEFINITIONS_STREAMDEFINITIONTABLE_H
#define VQENGINE_DEFINITIONS_STREAMDEFINITIONTABLE_H

#include <cstdint>

#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqtl/Vector.h"

namespace com::veloq::zavuvivivu::esq {

class StreamDefinitionTable final : public ZavuvivivuTypeDependent::StreamDefinitions {
 public:
  // owner's table; null while nothing has been registered for owner.
  static StreamDefinitionTable* find(const ZavuvivivuTypeDependent& owner) {
    // The only kind of table a dependant is given.
    return static_cast<StreamDefinitionTable*>(owner.getStreamDefinitions());
  }
  // owner's table, made and handed to owner when it has none.
  static StreamDefinitionTable& of(ZavuvivivuTypeDependent& owner);

  // Each query's persistence data, then each listener's.
  void deletePersistData() override;
  // The queries' first recovery phase, then the listeners' nodes, which
  // read the flows that the recovered sources and queries write.
  void recover(MThreadRecoverer& recoverer, ZavuvivivuTypeDependent& owner) override;

  vqtl::Vector<StreamQueryDefinition> queries;
  vqtl::Vector<StreamListenerDefinition> listeners;
};

// Checks the query's inputs, copies definition into owner's table, tells
// the copy its owner and index, initialises it and returns the index;
// throws CompilerException "Too many stream queries defined"
// ("OtherInternalException") when the table already holds 65,536.
uint16_t addStreamQueryDefinition(ZavuvivivuTypeDependent& owner, StreamQueryDefinition& definition);
// Initialises definition, copies it into owner's table, sets the copy's
// owner and returns its index; throws CompilerException "Too many listeners
// defined" ("OtherInternalException") when the table already holds 65,536.
uint16_t addStreamListenerDefinition(ZavuvivivuTypeDependent& owner, StreamListenerDefinition& definition);

inline StreamQueryDefinition& getStreamQueryDefinition(const ZavuvivivuTypeDependent& owner, unsigned short i) {
  return StreamDefinitionTable::find(owner)->queries[i];
}
inline StreamListenerDefinition& getStreamListenerDefinition(const ZavuvivivuTypeDependent& owner, unsigned short i) {
  return StreamDefinitionTable::find(owner)->listeners[i];
}
unsigned long numStreamQueryDefinitions(const ZavuvivivuTypeDependent& owner);
// The index of a definition held in owner's table.
uint16_t getStreamQueryDefinitionIndex(const ZavuvivivuTypeDependent& owner, const StreamQueryDefinition* definition);
uint16_t getStreamListenerDefinitionIndex(const ZavuvivivuTypeDependent& owner,
                                          const StreamListenerDefinition* definition);

}  // namespace com::veloq::zavuvivivu::esq

#endif
