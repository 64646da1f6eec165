// populateStreamQueryDefinition: the network builder's step of a stream
// query definition's registration. It installs the definition's factories
// (createFactory, groupFactory, each partitioned input's partitionFactory
// and, when the definition has persistence data, its recovery function),
// which take the definition and its inputs from the records they are
// called with, never from an address kept here.
//
// Called once per definition by StreamQueryDefinition::init, after the
// persistence tables exist.
//
// Thread safety: as the definition's registration (the name store's change
// locks).
#ifndef VQENGINE_STREAMS_POPULATESTREAMQUERYDEFINITION_H
#define VQENGINE_STREAMS_POPULATESTREAMQUERYDEFINITION_H

namespace com::veloq::zavuvivivu::esq {

class StreamQueryDefinition;

void populateStreamQueryDefinition(StreamQueryDefinition& definition);

}  // namespace com::veloq::zavuvivivu::esq

#endif
