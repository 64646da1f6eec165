// createStreamQueryDefinitionTables and createStreamListenerDefinitionTables:
// the store tables of a stream query and of a stream listener, defined and
// opened once per definition at its registration when persistence is
// enabled.
//
// A query's tables are named after base, the owning type's full name
// followed by the definition's name and ":stream_query": base (the query
// table, ObjectHeader), base + " join" (JoinedItemHeader), base + " group"
// (StreamsGroupHeader) and, per input, base + " partition"
// (StreamsGroupHeader), " batch" and " window" (StreamsItemHeader), each
// followed by " left" or " right" in a query of two inputs. Their columns
// are those of the nodes the query gets (QueryWalk), in the order the walk
// meets them; a table is opened only when it has a column beyond its
// header (the query table always has). The definition's and its inputs'
// persistence data are replaced by fresh ones holding the handles and the
// node counts of the query's network, of one group and of one partition.
//
// A listener's table is the action owner's full name, the definition's name
// and ":stream_listener" (ObjectHeader): "+ordinal", one "+up <i>" per
// target, then one column per enclosing local the listener's action reads.
//
// Both do nothing while persistence is disabled; errors of the store
// propagate.
//
// Thread safety: as the definitions' registration (the name store's change
// locks); opening a table takes the store's own lock.
#ifndef VQENGINE_STREAMS_DEFINITIONTABLES_H
#define VQENGINE_STREAMS_DEFINITIONTABLES_H

namespace com::veloq::zavuvivivu::esq {

class StreamListenerDefinition;
class StreamQueryDefinition;

// definition must have one or two inputs (QueryWalk::checkInputs throws
// otherwise, before anything is opened).
void createStreamQueryDefinitionTables(StreamQueryDefinition* definition);
void createStreamListenerDefinitionTables(StreamListenerDefinition& definition);

}  // namespace com::veloq::zavuvivivu::esq

#endif
