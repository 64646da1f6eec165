// What the name checks and using declarations ask of aggregate families.
// No aggregate family exists in the name store yet: the aggregate layer
// brings them, and these answers with them.
#include "compiler/checker/CheckerSupport.h"

namespace com::veloq::zavuvivivu::checker {

bool isAggregateFamily(NamedObject*) { return false; }

std::string aggregateFamilyFile(NamedObject*) { return std::string(); }

bool isAggregateType(ZavuvivivuTypeDependent*) { return false; }

}  // namespace com::veloq::zavuvivivu::checker
