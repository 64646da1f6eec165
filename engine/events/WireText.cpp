#include "events/WireText.h"

#include <cstring>
#include <new>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "platform/ObjectPool.h"
#include "platform/Platform.h"
#include "types/ZavuvivivuString.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

namespace {

// Moves at past the n bytes of expected when the text [at, end) starts with
// them.
bool take(const char*& at, const char* end, const char* expected, size_t n) {
  if (static_cast<size_t>(end - at) < n || std::memcmp(at, expected, n) != 0) return false;
  at += n;
  return true;
}

bool take(const char*& at, const char* end, char expected) {
  if (at == end || *at != expected) return false;
  ++at;
  return true;
}

// The quoted form of a string value, compared byte by byte: a byte that
// rendering escapes never matches, so the text holds only the form that
// rendering writes.
bool takeString(const char*& at, const char* end, ZavuvivivuValue v) {
  if (!take(at, end, '"')) return false;
  const char* s = v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText();
  for (; *s != '\0'; ++s, ++at) {
    if (at == end || *at != *s || vqtl::StringUtil::escapes(*s)) return false;
  }
  return take(at, end, '"');
}

bool knownKind(ZavuvivivuType* type) {
  return type == ZavuvivivuType::integerType || type == ZavuvivivuType::stringType ||
         type == ZavuvivivuType::floatType || type == ZavuvivivuType::boolType;
}

// Integers of at most this many digits read back as the value they were
// read with, whatever it is.
constexpr size_t kSafeDigits = 18;

// Moves past the text of an integer read as value when it is what rendering
// writes: an optional "-", then digits without a leading zero ("0" alone,
// never "-0"). The reader read the same bytes, so they are the value's
// digits; a longer run is compared with the rendering instead.
bool takeInteger(const char*& at, const char* end, int64_t value) {
  const char* p = at;
  if (p != end && *p == '-') ++p;
  const char* digits = p;
  while (p != end && *p >= '0' && *p <= '9') ++p;
  const auto n = static_cast<size_t>(p - digits);
  if (n == 0) return false;
  if (n > kSafeDigits) {
    char rendered[32];
    return take(at, end, rendered, static_cast<size_t>(Platform::int64ToChar8Len(rendered, value)));
  }
  if (*digits == '0' && (n > 1 || digits != at)) return false;
  at = p;
  return true;
}

// Whether the text at [at, end) begins with the rendered form of v, a value
// of fieldType (one of the known kinds), and then moves past it.
bool takeField(const char*& at, const char* end, ZavuvivivuType* fieldType, ZavuvivivuValue v) {
  if (fieldType == ZavuvivivuType::integerType) return takeInteger(at, end, v.i);
  if (fieldType == ZavuvivivuType::stringType) return takeString(at, end, v);
  if (fieldType == ZavuvivivuType::floatType) {
    char rendered[32];
    return take(at, end, rendered, static_cast<size_t>(Platform::float64ToChar8Len(rendered, v.f)));
  }
  return v.asBool() ? take(at, end, "true", 4) : take(at, end, "false", 5);
}

}  // namespace

bool WireText::canKeep(ZavuvivivuEventType* type) {
  for (unsigned i = 0, n = type->numMembers(); i < n; ++i) {
    if (!knownKind(type->getMemberType(i))) return false;
  }
  return true;
}

WireText::WireText(size_t length, unsigned fields) : length_(length), fields_(fields), text_(nullptr) {}

WireText* WireText::make(ZavuvivivuEvent* event, const char* text, size_t length) {
  ZavuvivivuEventType* type = event->getEventType();
  if (!canKeep(type)) return nullptr;
  const unsigned n = event->numFields();
  const size_t header = sizeof(WireText) + n * (sizeof(ZavuvivivuValue) + sizeof(uint32_t));
  // From the pools: the event, and so its text, is freed on a context, and
  // the pools hand such blocks back to the reading thread.
  void* block = ObjectPool::allocVariableSize(header + length + 1);
  auto* wire = new (block) WireText(length, n);
  ZavuvivivuValue* values = wire->values();
  auto* offsets = const_cast<uint32_t*>(wire->offsets());
  const char* at = text;
  const char* const end = text + length;
  const std::string& name = type->getFullName();
  bool same = take(at, end, name.data(), name.size()) && take(at, end, '(');
  for (unsigned i = 0; same && i < n; ++i) {
    same = (i == 0 || take(at, end, ',')) && length <= UINT32_MAX;
    offsets[i] = static_cast<uint32_t>(at - text);
    ZavuvivivuType* fieldType = type->getMemberType(i);
    const ZavuvivivuValue v = event->slot(i);
    values[i] = fieldType == ZavuvivivuType::boolType ? ZavuvivivuValue::fromBool(v.asBool()) : v;
    same = same && takeField(at, end, fieldType, v);
  }
  if (!same || !take(at, end, ')') || at != end) {
    release(wire);
    return nullptr;
  }
  char* bytes = static_cast<char*>(block) + header;
  std::memcpy(bytes, text, length);
  bytes[length] = '\0';
  wire->text_ = bytes;
  return wire;
}

bool WireText::rendersAs(ZavuvivivuEvent* event) const {
  ZavuvivivuEventType* type = event->getEventType();
  const ZavuvivivuValue* values = this->values();
  const uint32_t* offsets = this->offsets();
  for (unsigned i = 0; i < fields_; ++i) {
    ZavuvivivuType* fieldType = type->getMemberType(i);
    const ZavuvivivuValue v = event->slot(i);
    if (fieldType == ZavuvivivuType::stringType) {
      // Its bytes, between the quotes that end where the next field starts.
      const char* at = text_ + offsets[i];
      const char* next = i + 1 < fields_ ? text_ + offsets[i + 1] - 1 : text_ + length_ - 1;
      if (!takeString(at, next, v) || at != next) return false;
    } else if (fieldType == ZavuvivivuType::boolType) {
      if (v.asBool() != values[i].asBool()) return false;
    } else if (v.u != values[i].u) {
      // Numbers: the same bits render the same.
      return false;
    }
  }
  return true;
}

void WireText::release(WireText* text) { ObjectPool::freeVariableSize(text); }

}  // namespace com::veloq::zavuvivivu
