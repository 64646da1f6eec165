/*
 * Names a value's kind and builds the error that convertDatum raises when a visitor fails.
 */
#include "types/ConvertDatum.h"

#include "connectivity/Data_tToString.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;

const char* dataKindName(const data_t& datum) {
  unsigned kind = datum.type();
  return kind < std::size(data_t::type_names) ? data_t::type_names[kind] : "Unknown";
}

void throwDatumParseError(const char* prefix, const data_t& datum, const char* cause) {
  // cause may point into the exception convertDatum is still handling, so its text is copied into
  // the new message before that exception ends.
  std::string text = datum.apply_visitor(com::tarnwell::connectivity10_11_1::Data_tToString());
  throw ZavuvivivuException(std::string(prefix) + dataKindName(datum) + " '" + text + "': " + cause,
                            "ParseException");
}

}  // namespace com::veloq::zavuvivivu
