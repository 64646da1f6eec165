// ZavuvivivuListenerType: the type object of ROZ `listener`, the built-in
// type of the handles that `on` statements and stream listeners give back
// (ZavuvivivuListener).
//
// One object, made with the built-in types (ZavuvivivuType::listenerType,
// "listener" in the root name space). Its default value is an inert handle
// (ZavuvivivuListener::Dummy). Listener values are neither routable, nor
// parsable, nor comparable: two handles are equal only when they are the
// same handle, and their hash and order follow their identity. Their data
// form is the string "This was a listener"; reading one from connectivity
// data raises ZavuvivivuException ("Illegal to try to send a listener into
// a zavuvivivu", "IllegalArgumentException"). Its one method here is
// "quit". With persistence enabled it opens the table of its persistent
// dummies: named after the type, ObjectHeader rows without user columns.
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_ZAVUVIVIVULISTENERTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVULISTENERTYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuListener.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuListenerType : public TypeScaffold<ZavuvivivuListenerType, ZavuvivivuObjectBaseType>,
                               public ZavuvivivuListener::TypeImplementation {
 public:
  // What initialise and the text parser make: an inert handle.
  using Value = ZavuvivivuListener::Dummy;

  // Made once, active at once, in the root name space.
  ZavuvivivuListenerType();
  ~ZavuvivivuListenerType() override;

  void initPersistenceSchema() override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();

  // The persistence table of the persistent dummies; null unless opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
