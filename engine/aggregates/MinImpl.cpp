/*
 * Holds the parts of the value store that need not be in the header: the canonical form of decimal
 * keys, the object row, the warning for a bad row and the opening of both tables. The canonical
 * form matters because rows are keyed by bits, while the map compares by value.
 */
#include "aggregates/MinImpl.h"

#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu::esq::details {

// Works on the binary-integer encoding of a 64-bit decimal by moving trailing zeros of the
// coefficient into the exponent. Coefficient 100 with exponent field 396 (1.00) becomes
// coefficient 1 with 398, the same bits as a plain 1.
uint64_t canonicalDecimalBits(uint64_t bits) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  constexpr uint64_t kLargeCoefficient = uint64_t{1} << 53;
  constexpr uint64_t kMaxExponent = 767;
  if (((bits >> 59) & 0xF) == 0xF) return bits;  // infinity or NaN
  uint64_t exponent;
  uint64_t coefficient;
  // These two bits select the form for coefficients from 2^53 up, whose leading bits are implied
  // and whose exponent sits two bits lower.
  if (((bits >> 61) & 3) == 3) {
    exponent = (bits >> 51) & 0x3FF;
    coefficient = kLargeCoefficient | (bits & ((uint64_t{1} << 51) - 1));
    // More than 16 digits is not a valid coefficient and counts as zero.
    if (coefficient >= 10000000000000000ULL) coefficient = 0;
  } else {
    exponent = (bits >> 53) & 0x3FF;
    coefficient = bits & (kLargeCoefficient - 1);
  }
  // Zeros of either sign and any exponent share one key.
  if (coefficient == 0) return 0;
  // At the largest exponent the remaining zeros stay in the coefficient, since the field can't
  // grow further.
  while (coefficient % 10 == 0 && exponent < kMaxExponent) {
    coefficient /= 10;
    ++exponent;
  }
  const uint64_t sign = bits & kSign;
  // The form is chosen anew, as stripping can bring a large coefficient below 2^53.
  if (coefficient < kLargeCoefficient) return sign | (exponent << 53) | coefficient;
  return sign | (uint64_t{3} << 61) | (exponent << 51) | (coefficient & ((uint64_t{1} << 51) - 1));
}

void writeObjectRow(MThread* owner, AggregateType* type, uint64_t id) {
  const auto& table = type->table;
  if (table == nullptr) return;
  persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  persistence::ObjectHeader header(owner, id);
  table->updateRow(header, std::move(row));
}

void warnSkippedValueRow(int64_t count, const std::string& table) {
  // The cast matches %lld on platforms where int64_t is long.
  engineLog(logging::LoggingService::WARN, "Skipping value row with count %lld in table %s",
            static_cast<long long>(count), table.c_str());
}

template <class Traits, class Header>
void MinImpl<Traits, Header>::initPersistenceSchema(std::string name, ObjectTable& objectSlot,
                                                     ValueTable& valueSlot) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return;
  const persistence::Schema objects(name, persistence::OBJECT_HEADER);
  objectSlot = store->openTable<persistence::ObjectHeader>(objects, {}, false);
  persistence::Schema values(name + " data", Header::headerType);
  values.addUserColumn("+count", persistence::INTEGER);
  valueSlot = store->openTable<Header>(values, {}, false);
}

// The header declares these three extern, so a further element type declared that way needs its
// line here to link.
template class MinImpl<traits::IntegerTraits, persistence::StreamsIntegerMinMaxHeader>;
template class MinImpl<traits::FloatTraits, persistence::StreamsFloatMinMaxHeader>;
template class MinImpl<traits::DecimalTraits, persistence::StreamsDecimalMinMaxHeader>;

}  // namespace com::veloq::zavuvivivu::esq::details
