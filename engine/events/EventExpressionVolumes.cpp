// The match volumes of a monitor listener's templates: how the template
// code and the values an `on` statement pushed become one HyperVolume per
// template slot (ZavuvivivuEventExpression::createVolume and
// setVolumeForAnyType).
#include <memory>
#include <string>

#include "events/HyperVolume.h"
#include "events/ZavuvivivuEventExpression.h"
#include "events/ZavuvivivuEventType.h"
#include "types/NameStore.h"
#include "types/NamedObject.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDictionary.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr const char* kIllegalArgument = "IllegalArgumentException";

// Field codes of a template of a known type.
enum FieldCode : unsigned char {
  kWildcard = 0,
  kEqual = 1,
  kAbove = 2,
  kBelow = 3,
  kAtOrAbove = 4,
  kAtOrBelow = 5,
  kRangeOpenOpen = 6,
  kRangeOpenClosed = 7,
  kRangeClosedOpen = 8,
  kRangeClosedClosed = 9,
};

// Applies one field code to the field's dimension, taking its values from
// the cursor. Codes beyond the table touch neither the volume nor the
// cursor.
void applyFieldCode(unsigned char code, ZavuvivivuMember* field, HyperVolume& volume, ZavuvivivuValue*& values) {
  ZavuvivivuType* type = field->type;
  const unsigned dim = field->routingIndex();
  switch (code) {
    case kWildcard:
      type->wildcardEventExpImpl(volume, dim);
      return;
    case kEqual:
      type->singleValueEventExpImpl(volume, dim, *values++);
      return;
    case kAbove:
      type->greaterThanEventExpImpl(volume, dim, *values++);
      return;
    case kBelow:
      type->lessThanEventExpImpl(volume, dim, *values++);
      return;
    case kAtOrAbove:
      type->greaterThanEqualEventExpImpl(volume, dim, *values++);
      return;
    case kAtOrBelow:
      type->lessThanEqualEventExpImpl(volume, dim, *values++);
      return;
    case kRangeOpenOpen:
    case kRangeOpenClosed:
    case kRangeClosedOpen:
    case kRangeClosedClosed: {
      const ZavuvivivuValue low = values[0];
      const ZavuvivivuValue high = values[1];
      values += 2;
      const bool lowInclusive = code == kRangeClosedOpen || code == kRangeClosedClosed;
      const bool highInclusive = code == kRangeOpenClosed || code == kRangeClosedClosed;
      type->rangedValueEventExpImpl(volume, dim, low, high, lowInclusive, highInclusive);
      return;
    }
    default:
      return;
  }
}

// A plain field whose type has index dimensions and that is not declared
// wildcard can carry a filter of a template of any type.
bool isFilterable(const ZavuvivivuMember* field) {
  return !field->isConstant && field->type != nullptr && field->type->indexDimensions != 0 && !field->isWildcard();
}

// The ROZ string key under which a filter dictionary holds a field's value;
// lives for one lookup.
class KeyString {
 public:
  explicit KeyString(const char* text)
      : string_(ZavuvivivuString::create(text, ZavuvivivuObjectBase::nullArgs, false)) {}
  ~KeyString() { ZavuvivivuString::release(string_); }
  KeyString(const KeyString&) = delete;
  KeyString& operator=(const KeyString&) = delete;

  ZavuvivivuValue value() const { return ZavuvivivuValue::fromObject(string_); }

 private:
  ZavuvivivuString* string_;
};

// Every key of the filter dictionary must name a filterable field of type.
void checkFilterKeys(ZavuvivivuDictionary& filter, ZavuvivivuEventType* type, const std::string& typeName) {
  for (uint64_t i = 0; i < filter.capacity(); ++i) {
    ZavuvivivuDictionary::DictionaryEntry* entry = filter.slot(i);
    if (entry->hash == 0) continue;
    const std::string key = static_cast<ZavuvivivuString*>(entry->key.o)->getText();
    ZavuvivivuMember* field = type->getMember(key);
    if (field == nullptr) {
      throw ZavuvivivuException("Field '" + key + "' cannot be found in the event '" + typeName + "'",
                                kIllegalArgument);
    }
    if (!isFilterable(field)) {
      throw ZavuvivivuException("Filter not allowed for field '" + key + "' of event '" + typeName + "'",
                                kIllegalArgument);
    }
  }
}

// The volume that filter (one equality per named field) gives over type;
// a key that names no filterable field raises its error.
std::unique_ptr<HyperVolume> filterVolume(ZavuvivivuDictionary& filter, ZavuvivivuEventType* type,
                                          const std::string& typeName) {
  auto volume = std::make_unique<HyperVolume>(type->getIndexPrototype(), false);
  uint64_t matched = 0;
  for (unsigned i = 0; i < type->numMembers(); ++i) {
    ZavuvivivuMember* field = type->getMember(i);
    if (field == nullptr) continue;
    KeyString key(field->name);
    ZavuvivivuDictionary::DictionaryEntry* entry = filter.findEntry(key.value());
    const bool filterable = isFilterable(field);
    if (entry->hash != 0) {
      if (!filterable) {
        throw ZavuvivivuException(
            "Filter not allowed for field '" + std::string(field->name) + "' of event '" + typeName + "'",
            kIllegalArgument);
      }
      const ZavuvivivuValue value = ZavuvivivuAnyType::convertAnyToOrThrow(entry->value, field->type, "");
      field->type->singleValueEventExpImpl(*volume, field->routingIndex(), value);
      ++matched;
    } else if (filterable) {
      field->type->wildcardEventExpImpl(*volume, field->routingIndex());
    }
  }
  if (matched != filter.size()) checkFilterKeys(filter, type, typeName);
  return volume;
}

}  // namespace

HyperVolume* ZavuvivivuEventExpression::createVolume(ZavuvivivuEventType* type, unsigned char*& code,
                                                     ZavuvivivuValue*& values) {
  if (type->getIndexPrototype() == nullptr) return nullptr;
  auto volume = std::make_unique<HyperVolume>(type->getIndexPrototype(), false);
  vqtl::Vector<ZavuvivivuMember*>& fields = type->getIndexableMembers();
  for (unsigned long i = 0; i < fields.count(); ++i) applyFieldCode(*code++, fields[i], *volume, values);
  return volume.release();
}

void ZavuvivivuEventExpression::setVolumeForAnyType(unsigned templateSlot, unsigned char*& code,
                                                    ZavuvivivuValue*& values) {
  if (*code == 0) {
    // No type and no filter: the leaf listens to events of every type.
    code += 2;
    return;
  }
  if (*code != 1) {
    throw ZavuvivivuException("Internal error: unknown code " + std::to_string(*code) + " of a template of any type",
                              "OtherInternalException");
  }
  ++code;
  const std::string name = static_cast<ZavuvivivuString*>((values++)->o)->getText();
  ZavuvivivuDictionary* filter = nullptr;
  if (*code == 1) {
    ++code;
    filter = static_cast<ZavuvivivuDictionary*>((values++)->o);
  } else if (*code == 0) {
    ++code;
  }

  NamedObject* found = NameStore::lookup(name, false);
  if (found == nullptr) throw ZavuvivivuException("Event type '" + name + "' cannot be found", kIllegalArgument);
  auto* type = dynamic_cast<ZavuvivivuEventType*>(found);
  if (type == nullptr) throw ZavuvivivuException("Not a valid event type '" + name + "'", kIllegalArgument);
  setTemplate(templateSlot, type, nullptr);
  if (!type->isRoutable) throw ZavuvivivuException("Event '" + name + "' is not routable", kIllegalArgument);

  if (filter == nullptr || filter->size() == 0) return;
  if (type->getIndexPrototype() == nullptr) {
    checkFilterKeys(*filter, type, name);
    return;
  }
  setTemplate(templateSlot, type, filterVolume(*filter, type, name).release());
}

}  // namespace com::veloq::zavuvivivu
