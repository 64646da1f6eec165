// convertDatum: how the primitive types read a connectivity value through
// their visitor (ConvertInteger, ConvertFloat, ConvertBoolean): any failure
// becomes one ParseException that names the value.
//
//   out.i = convertDatum<ConvertInteger>(datum, "Unable to parse integer from the ");
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TYPES_CONVERTDATUM_H
#define VQENGINE_TYPES_CONVERTDATUM_H

#include <exception>
#include <string>

#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu {

// The kind name of a datum: "empty", "boolean", ... "string", "Unknown".
const char* dataKindName(const com::tarnwell::connectivity10_11_1::data_t& datum);

// Throws ZavuvivivuException ("ParseException"): prefix, the kind name, " '",
// the datum's text, "': " and cause.
[[noreturn]] void throwDatumParseError(const char* prefix, const com::tarnwell::connectivity10_11_1::data_t& datum,
                                       const char* cause);

template <typename Visitor>
typename Visitor::result_type convertDatum(const com::tarnwell::connectivity10_11_1::data_t& datum,
                                           const char* prefix) {
  try {
    return datum.apply_visitor(Visitor());
  } catch (const std::exception& e) {
    throwDatumParseError(prefix, datum, e.what());
  }
}

}  // namespace com::veloq::zavuvivivu

#endif
