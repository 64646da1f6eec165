#include "aggregates/MSAggregateType.h"

#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::esq {

void MSAggregateType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out = ZavuvivivuValue(); }

void MSAggregateType::toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) {}

void MSAggregateType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  out = ZavuvivivuValue();
  throw ZavuvivivuException("Illegal to try to parse an aggregate", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::esq
