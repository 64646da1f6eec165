/*
 * Runs the network builder, instantiated here with OperatorNodes, over one definition, so callers
 * need only the plain function.
 */
#include "streams/definitions/PopulateStreamQueryDefinition.h"

#include "streams/network/NetworkBuilder.h"
#include "streams/network/OperatorNode.h"

namespace com::veloq::zavuvivivu::esq {

void populateStreamQueryDefinition(StreamQueryDefinition& definition) {
  create::NetworkBuilder<OperatorNodes>::populate(definition);
}

}  // namespace com::veloq::zavuvivivu::esq
