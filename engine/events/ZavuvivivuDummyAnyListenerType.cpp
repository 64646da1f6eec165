/*
 * Sets up a two-field event type that serves as a description only. The constructor registers the
 * fields both as members and as indexable members, and the conversions to and from text or data
 * all end in misused(), which throws.
 */
#include "events/ZavuvivivuDummyAnyListenerType.h"

#include "connectivity/data_t.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {

namespace {

// Never returns, which is why toData can end in this call without a return statement.
[[noreturn]] void misused(const char* what) {
  throw ZavuvivivuException(std::string("Internal error: Dummy any listener type should not be called on to ") + what +
                                " instance",
                            "OtherInternalException");
}

}  // namespace

ZavuvivivuDummyAnyListenerType::ZavuvivivuDummyAnyListenerType(const std::string& name)
    : ZavuvivivuEventType(name, NameStore::root, true, true) {
  isSendable = false;
  auto* typeName = new ZavuvivivuMember("typeName", ZavuvivivuType::stringType);
  auto* values = new ZavuvivivuMember("values", ZavuvivivuType::dictStringAnyType);
  addMember(typeName);
  addMember(values);
  // The same member objects go into both lists, so a lookup through either finds the same pointer.
  getIndexableMembers().add(typeName);
  getIndexableMembers().add(values);
}

bool ZavuvivivuDummyAnyListenerType::visible() const { return false; }

// The argument is not looked at, so the answer is true for a null or foreign member too.
bool ZavuvivivuDummyAnyListenerType::isIndexable(ZavuvivivuMember*) { return true; }

void ZavuvivivuDummyAnyListenerType::toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) {
  misused("stringify");
}

ZavuvivivuType::data_t ZavuvivivuDummyAnyListenerType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  misused("data_tarify");
}

void ZavuvivivuDummyAnyListenerType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // Cleared before the throw, so a caller that catches it finds null here and no older value.
  out = ZavuvivivuValue();
  misused("parse");
}

void ZavuvivivuDummyAnyListenerType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out = ZavuvivivuValue();
  misused("parse");
}

}  // namespace com::veloq::zavuvivivu
