// Field: one 8-byte value slot of a row, and the conversions between a slot
// and the plug-in interface's values, the engine's persisted values and
// event text. A slot does not know its own type: every conversion takes
// the slot's FieldType from the row's schema. The conversions apply to
// named fields only, never to the persistent-id slot of a
// zavuvivivu-persistent row (a caller that does so is broken; the process
// ends).
//
// Thread safety: a slot is read and written as its row is (see Row.h).
#ifndef PLUGINS_EPL_TABLES_FIELD_H
#define PLUGINS_EPL_TABLES_FIELD_H

#include <cstdint>

#include "OurString.h"
#include "Schema.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"

struct VQ_EventWriter;

namespace com::veloq::storage_plugin {

union Field {
  int64_t integer;
  double floating;
  bool boolean;  // in the first byte
  com::veloq::SQLite::OurString string;
  PersistentID id;
  uint64_t decimal;  // the bits of a decimal64

  Field() : integer(0) {}
  ~Field() {}

  // The conversions, one visitor per road, each over a slot of the type
  // given (the slot's FieldType from the row's schema).

  // The slot's value; strings are copied ("" for the empty string).
  // std::runtime_error "Unknown field type provided" for a type outside the
  // enumeration.
  static com::tarnwell::connectivity10_11_1::data_t GetVisitorReturn(FieldType type, const Field& field);

  // Sets the slot from value, which must hold the slot's type: otherwise the
  // value's own wrong-kind error, and the slot is unchanged.
  static void SetFromVisitorDataT(FieldType type, Field& field,
                                  const com::tarnwell::connectivity10_11_1::data_t& value);
  // The engine's persisted values convert as the plug-in interface's do.
  static void ColumnFromCorrPVisitor(FieldType type, Field& field,
                                     const com::tarnwell::connectivity10_11_1::data_t& value) {
    SetFromVisitorDataT(type, field, value);
  }

  // Appends GetVisitorReturn to values.
  static void GetPToVisitor(com::tarnwell::connectivity10_11_1::list_t& values, FieldType type, const Field& field);

  // Adds the slot's text to writer as a string value: integers in decimal,
  // floats in their shortest round-trip form, booleans as true or false,
  // decimals as decimal64 writes them.
  static void AddToEventWriterVisitor(VQ_EventWriter* writer, FieldType type, const Field& field);
};

static_assert(sizeof(Field) == 8, "a field is one 8-byte slot");

}  // namespace com::veloq::storage_plugin

#endif
