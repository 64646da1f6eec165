/*
 * Serialising ignores the value and yields a default data_t, while marking hands back the value's
 * own object pointer unchanged.
 */
#include "testsupport/FakeNamedObjects.h"

#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu::testsupport {

ZavuvivivuType::data_t FakeType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) { return data_t(); }

ZavuvivivuObjectBase* markFakeAnyHolder(ZavuvivivuType*, ZavuvivivuValue value, GCState&) { return value.o; }

}  // namespace com::veloq::zavuvivivu::testsupport
