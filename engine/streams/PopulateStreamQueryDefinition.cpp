/*
 * Fills a stream query definition by handing it to the network builder's populate, instantiated
 * with OperatorNodes as node family.
 */
#include "streams/PopulateStreamQueryDefinition.h"

#include "streams/NetworkBuilder.h"
#include "streams/OperatorNode.h"

namespace com::veloq::zavuvivivu::esq {

void populateStreamQueryDefinition(StreamQueryDefinition& definition) {
  create::NetworkBuilder<OperatorNodes>::populate(definition);
}

}  // namespace com::veloq::zavuvivivu::esq
