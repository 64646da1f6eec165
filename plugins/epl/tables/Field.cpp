#include "Field.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "VQ_EventWriter.h"
#include "connectivity/get.h"
#include "platform/Decimal64.h"
#include "vqcommon/vq_numtext.h"

namespace com::veloq::storage_plugin {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::get;
using com::tarnwell::connectivity10_11_1::list_t;

namespace {

// The persistent id is the row's own bookkeeping; no value conversion may
// touch it.
[[noreturn]] void persistentIdConverted() { std::abort(); }

}  // namespace

data_t Field::GetVisitorReturn(FieldType type, const Field& field) {
  switch (type) {
    case kFieldInteger:
      return data_t(static_cast<long>(field.integer));
    case kFieldFloat:
      return data_t(field.floating);
    case kFieldBoolean:
      return data_t(field.boolean);
    case kFieldString:
      return data_t(field.string.c_str());
    case kFieldDecimal:
      return data_t(trw_underlying_decimal_t{field.decimal});
    case kFieldPersistentID:
      persistentIdConverted();
  }
  throw std::runtime_error("Unknown field type provided");
}

void Field::SetFromVisitorDataT(FieldType type, Field& field, const data_t& value) {
  switch (type) {
    case kFieldInteger:
      field.integer = get<long>(value);
      return;
    case kFieldFloat:
      field.floating = get<double>(value);
      return;
    case kFieldBoolean:
      field.boolean = get<bool>(value);
      return;
    case kFieldString:
      field.string = get<const char*>(value);
      return;
    case kFieldDecimal:
      field.decimal = get<trw_underlying_decimal_t>(value).d;
      return;
    case kFieldPersistentID:
      persistentIdConverted();
  }
  throw std::runtime_error("Unknown field type provided");
}

void Field::GetPToVisitor(list_t& values, FieldType type, const Field& field) {
  values.push_back(GetVisitorReturn(type, field));
}

void Field::AddToEventWriterVisitor(VQ_EventWriter* writer, FieldType type, const Field& field) {
  switch (type) {
    case kFieldInteger: {
      char text[32];
      snprintf(text, sizeof text, "%" PRId64, field.integer);
      VQ_EventWriter_addString(writer, text);
      return;
    }
    case kFieldFloat: {
      char text[VQ_G_FMT_SIZE];
      VQ_EventWriter_addString(writer, vq_g_fmt(text, field.floating));
      return;
    }
    case kFieldBoolean:
      VQ_EventWriter_addString(writer, field.boolean ? "true" : "false");
      return;
    case kFieldString:
      VQ_EventWriter_addString(writer, field.string.c_str());
      return;
    case kFieldDecimal: {
      char text[decimal64::kMaxTextSize];
      decimal64::fromBits(field.decimal).toString(text);
      VQ_EventWriter_addString(writer, text);
      return;
    }
    case kFieldPersistentID:
      persistentIdConverted();
  }
  throw std::runtime_error("Unknown field type provided");
}

}  // namespace com::veloq::storage_plugin
