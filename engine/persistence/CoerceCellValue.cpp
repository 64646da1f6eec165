/*
 * Converts a stored cell from one column kind to another and says which kinds may stand in for
 * each other. coerceCellValue picks its rule by the target kind first and the source kind second.
 * A pair without a rule ends in a TypeMismatchException naming both kinds, while a number that
 * does not fit its target becomes 0.
 */
#include "persistence/CoerceCellValue.h"

#include <cmath>
#include <cstring>

#include "platform/Platform.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

TypeMismatchException::TypeMismatchException(TypeDisc from, TypeDisc to)
    : PersistenceException("Cannot convert from type " + Schema::typeDiscToString(from) + " to " +
                           Schema::typeDiscToString(to)) {}

TypeMismatchException::~TypeMismatchException() = default;

namespace {

bool isIntegral(TypeDisc kind) { return kind == INTEGER || kind == BOOLEAN || kind == REFERENCE; }

bool isText(TypeDisc kind) { return kind == STRING || kind == TYPE; }

}  // namespace

// The order of the arguments matters: ANY as a matches every b, but ANY as b matches only itself
// and the integral kinds. So (ANY, STRING) is true and (STRING, ANY) is false.
bool typeEquivalent(TypeDisc a, TypeDisc b) {
  if (a == b || a == ANY) return true;
  return isIntegral(a) && (isIntegral(b) || b == ANY);
}

CellValue coerceCellValue(CellValue value, TypeDisc from, TypeDisc to) {
  if (from == to) return value;
  CellValue out;
  out.u = 0;
  switch (to) {
    case STRING:
    case TYPE:
      if (isText(from)) return value;
      break;
    case FLOAT:
      if (from == STRING) { out.f = Platform::char8ToFloat64(value.s == nullptr ? "" : value.s, nullptr); return out; }
      if (from == INTEGER) { out.f = static_cast<double>(value.i); return out; }
      // Only the lowest bit of a boolean cell counts, here and in the other conversions from
      // BOOLEAN.
      if (from == BOOLEAN) { out.f = (value.u & 1) != 0 ? 1.0 : 0.0; return out; }
      break;
    case INTEGER:
      if (from == STRING) { out.i = Platform::char8ToInt64(value.s, nullptr, true); return out; }
      if (from == FLOAT) {
        // Out-of-range doubles and NaN have no integer; 0 rather than
        // undefined behaviour.
        double truncated = std::trunc(value.f);
        out.i = std::isfinite(truncated) && std::fabs(truncated) < 9.2233720368547758e18
                    ? static_cast<int64_t>(truncated)
                    : 0;
        return out;
      }
      if (from == BOOLEAN) { out.i = (value.u & 1) != 0 ? 1 : 0; return out; }
      break;
    case BOOLEAN:
      // Only the exact text "true" gives 1; "TRUE", "1" and a null pointer give 0.
      if (from == STRING) { out.u = value.s != nullptr && std::strcmp(value.s, "true") == 0 ? 1 : 0; return out; }
      if (from == FLOAT) { out.u = value.f != 0.0 ? 1 : 0; return out; }
      if (from == INTEGER) { out.u = value.i != 0 ? 1 : 0; return out; }
      break;
    case REFERENCE:
      if (from == STRING) { out.u = Platform::char8ToUInt64(value.s, nullptr, true); return out; }
      if (from == FLOAT) {
        double truncated = std::trunc(value.f);
        // The bound is 2 to the 64th. 3.9 becomes 3, -0.5 truncates to zero and gives 0, and -2.0
        // is refused and also gives 0.
        out.u = std::isfinite(truncated) && truncated >= 0.0 && truncated < 1.8446744073709552e19
                    ? static_cast<uint64_t>(truncated)
                    : 0;
        return out;
      }
      if (from == INTEGER) return value;
      if (from == BOOLEAN) { out.u = (value.u & 1) != 0 ? 1 : 0; return out; }
      break;
    default:
      break;
  }
  // Every break above lands here, for example BOOLEAN to STRING.
  throw TypeMismatchException(from, to);
}

}  // namespace com::veloq::zavuvivivu::persistence
