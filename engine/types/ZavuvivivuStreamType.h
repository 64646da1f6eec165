// ZavuvivivuStreamType: the type object of ROZ `stream` of one element type,
// named "stream<" + element's full name + ">" in the root name space.
//
//   ZavuvivivuStreamType* t = ZavuvivivuStreamType::getStreamType(element, user);
//
// getStreamType makes the type on first request and returns the same object
// afterwards (elementToStreamMap, by element address), registering `user`
// (may be null) as a dependant each time. A stream type is made inactive;
// it activates now when its element type is active, else when the element
// type activates. Activation gives it the methods "clone" and "quit",
// clears isRoutable and isComparable, registers it as a user of its element
// type (so it goes with it) and opens its persistence table (when
// persistence is enabled): named after the type, ObjectHeader rows with one
// column "+flowId". A stream type lives only while something uses it.
//
// Streams have no data form: toData gives the string "This was a stream";
// reading one from connectivity data raises ZavuvivivuException ("Illegal to
// try to send a stream into a zavuvivivu", "OtherInternalException").
//
// Thread safety: stream types are made, found and destroyed under the name
// store's change locks (elementToStreamMap has no lock of its own).
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTREAMTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTREAMTYPE_H

#include <memory>

#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "types/TypeScaffold.h"
#include "types/ZavuvivivuObjectBaseType.h"
#include "types/ZavuvivivuStream.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStreamType
    : public TypeScaffold<ZavuvivivuStreamType, ZavuvivivuObjectBaseType>,
      public ObjectScaffold<ZavuvivivuStream, ObjectVisitorVeneer<ZavuvivivuObjectBaseGC> >::TypeImplementation {
 public:
  using Value = ZavuvivivuStream;
  using ElementMap = vqtl::HashMap<ZavuvivivuStreamType*, ZavuvivivuType*>;

  // The stream type of element, made on first request; user (may be null)
  // is registered on it.
  static ZavuvivivuStreamType* getStreamType(ZavuvivivuType* element, ZavuvivivuTypeDependent* user);

  // Forgets the type in elementToStreamMap and releases the table.
  ~ZavuvivivuStreamType() override;

  void activate() override;
  void initPersistenceSchema() override;
  bool hasIndependentLifetime() override { return false; }
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
  using TypeScaffold::parse;

  // The type of the stream's items.
  ZavuvivivuType* const elementType;
  // The persistence table of this type's values; null unless persisted.
  std::shared_ptr<persistence::Table<persistence::ObjectHeader> > table;

  // Element type -> its stream type (made in events/StaticInitialisation.cpp).
  static ElementMap elementToStreamMap;

 private:
  explicit ZavuvivivuStreamType(ZavuvivivuType* element);
};

}  // namespace com::veloq::zavuvivivu

#endif
