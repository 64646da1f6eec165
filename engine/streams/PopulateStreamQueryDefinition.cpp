#include "streams/PopulateStreamQueryDefinition.h"

namespace com::veloq::zavuvivivu::esq {

// No node kind is built yet: a definition keeps empty factories.
void populateStreamQueryDefinition(StreamQueryDefinition& /*definition*/) {}

}  // namespace com::veloq::zavuvivivu::esq
