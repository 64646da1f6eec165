// ZavuvivivuListenerType: the type object of ROZ `listener`, the built-in
// type of the handles that `on` statements and stream listeners give back
// (ZavuvivivuListener and its kinds).
//
// One object, made with the built-in types (ZavuvivivuType::listenerType,
// "listener" in the root name space). Its default value is an inert handle
// (ZavuvivivuListener::Dummy). Listener values are neither routable nor
// parsable, and all listener values are equal (hash 0, order 0). Their data
// form is the string "This was a listener"; reading one from connectivity
// data raises ZavuvivivuException ("Illegal to try to send a listener into
// a zavuvivivu", "OtherInternalException"), from event text the same
// message as "IllegalArgumentException". Its ROZ methods, in order:
// "toString", "quit", "serialise", "empty".
//
// With persistence enabled it opens one table per persistent kind, rows
// led by the ObjectHeader columns:
//   "+listener_eventexpression"  "+eventId" Integer
//   "+listener_stream"           "+streamListener" Reference (a store
//                                written with "+streamId" is upgraded)
//   "+listener_dummy"            no user column (`table`: the default
//                                value's table)
// and recovers, in that order, one persistent value per row whose monitor
// instance is being recovered; each restores its link in the later phase.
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
  // What every listener value is, whatever its kind.
  using Object = ZavuvivivuListener;

  // Made once, active at once, in the root name space.
  ZavuvivivuListenerType();
  ~ZavuvivivuListenerType() override;

  void recoverObjectsImpl(MThreadRecoverer& recoverer) override;
  void initPersistenceSchema() override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // Registers the ROZ methods (once, at engine start).
  void initialiseMethods();

  // The persistence tables of the three kinds; null unless opened.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > eventExpressionTable;
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > streamTable;
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;
};

}  // namespace com::veloq::zavuvivivu

#endif
