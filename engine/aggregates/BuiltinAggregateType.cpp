#include "aggregates/BuiltinAggregateType.h"

#include <string>

#include "aggregates/AggregateTraits.h"
#include "aggregates/CountInstance.h"
#include "aggregates/Tally.h"
#include "persistence/ColumnAddDefault.h"
#include "persistence/PersistInterface.h"
#include "runtime/MethodRuntimeError.h"
#include "types/CMDecimalMethods.h"
#include "types/ZavuvivivuDictionaryType.h"

namespace com::veloq::zavuvivivu::esq {

std::shared_ptr<persistence::Table<persistence::ObjectHeader>> openAggregateTable(
    ZavuvivivuType* type, void (*fillSchema)(persistence::Schema&)) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) return nullptr;
  persistence::Schema schema(type->getFullName(), persistence::OBJECT_HEADER);
  fillSchema(schema);
  // A store written while this aggregate was declared but not computed holds
  // its table with the object header only; the zero cells added to its rows
  // are a fresh instance's state.
  persistence::ColumnAddDefault addState("", nullptr);
  return store->openTable<persistence::ObjectHeader>(schema, {&addState}, true);
}

namespace details {

ZavuvivivuType* sharedDictionaryType(ZavuvivivuType*& slot, ZavuvivivuType* keyType) {
  if (slot != nullptr) return slot;
  ZavuvivivuDictionaryType* made =
      ZavuvivivuDictionaryType::getDictionaryType(keyType, ZavuvivivuType::integerType, nullptr);
  // Made while the built-ins are: its methods are not given at activation
  // (the built-in types got theirs just before), so it takes them here.
  if (made->numMethods() == 0) made->initialiseMethods();
  slot = made;
  return slot;
}

}  // namespace details

namespace traits {
decimal64 DecimalTraits::sqrt(decimal64 x) { return decimal64::fromBits(decimalmath::sqrt(x.bits())); }

ZavuvivivuType* DictionaryTraits<StringTraits, IntegerTraits>::stringIntegerType = nullptr;
ZavuvivivuType* DictionaryTraits<FloatTraits, IntegerTraits>::floatIntegerType = nullptr;
ZavuvivivuType* DictionaryTraits<DecimalTraits, IntegerTraits>::decimalIntegerType = nullptr;
}  // namespace traits

}  // namespace com::veloq::zavuvivivu::esq
