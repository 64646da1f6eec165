#include "native/ExceptionTable.h"

#include <cstdlib>
#include <cstring>

#include "runtime/EngineLogger.h"

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLog;

namespace {

template <typename T>
T readFixed(const uint8_t*& p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  p += sizeof value;
  return value;
}

[[noreturn]] void unsupportedEncoding(uint8_t encoding) {
  engineLog(LoggingService::FATAL, "Unsupported pointer encoding 0x%02x in native exception tables", encoding);
  std::abort();
}

}  // namespace

namespace ExceptionEncoding {

namespace {

// The 7-bit groups of one LEB128 number, low group first; shift ends past
// the last group and last is its byte (the signed form's sign is in it).
uint64_t readLEB128Groups(const uint8_t*& p, unsigned& shift, uint8_t& last) {
  uint64_t result = 0;
  shift = 0;
  do {
    last = *p++;
    if (shift < 64) result |= static_cast<uint64_t>(last & 0x7f) << shift;
    shift += 7;
  } while ((last & 0x80) != 0);
  return result;
}

}  // namespace

uint64_t readULEB128(const uint8_t*& p) {
  unsigned shift;
  uint8_t last;
  return readLEB128Groups(p, shift, last);
}

int64_t readSLEB128(const uint8_t*& p) {
  unsigned shift;
  uint8_t last;
  uint64_t result = readLEB128Groups(p, shift, last);
  if (shift < 64 && (last & 0x40) != 0) result |= ~uint64_t{0} << shift;
  return static_cast<int64_t>(result);
}

uintptr_t readEncodedPointer(const uint8_t*& p, uint8_t encoding) {
  if (encoding == kOmit) return 0;
  const uint8_t* const field = p;
  uintptr_t value;
  switch (encoding & 0x0f) {
    case kAbsolute: value = readFixed<uint64_t>(p); break;
    case kULEB128: value = readULEB128(p); break;
    case kUData2: value = readFixed<uint16_t>(p); break;
    case kUData4: value = readFixed<uint32_t>(p); break;
    case kUData8: value = readFixed<uint64_t>(p); break;
    case kSLEB128: value = static_cast<uintptr_t>(readSLEB128(p)); break;
    case kSData2: value = static_cast<uintptr_t>(static_cast<intptr_t>(readFixed<int16_t>(p))); break;
    case kSData4: value = static_cast<uintptr_t>(static_cast<intptr_t>(readFixed<int32_t>(p))); break;
    case kSData8: value = static_cast<uintptr_t>(readFixed<int64_t>(p)); break;
    default: unsupportedEncoding(encoding);
  }
  switch (encoding & 0x70) {
    case 0x00: break;
    case kPCRelative: value += reinterpret_cast<uintptr_t>(field); break;
    default: unsupportedEncoding(encoding);
  }
  if ((encoding & kIndirect) != 0) std::memcpy(&value, reinterpret_cast<const void*>(value), sizeof value);
  return value;
}

std::size_t fixedSize(uint8_t encoding) {
  switch (encoding & 0x0f) {
    case kAbsolute:
    case kUData8:
    case kSData8: return 8;
    case kUData2:
    case kSData2: return 2;
    case kUData4:
    case kSData4: return 4;
    default: unsupportedEncoding(encoding);
  }
}

}  // namespace ExceptionEncoding

using namespace ExceptionEncoding;

LSDA::LSDA(const uint8_t* data) {
  const uint8_t* p = data;
  const uint8_t landingPadBaseEncoding = *p++;
  if (landingPadBaseEncoding != kOmit) readEncodedPointer(p, landingPadBaseEncoding);
  typeEncoding_ = *p++;
  if (typeEncoding_ != kOmit) {
    const uint64_t offset = readULEB128(p);
    typeTableEnd_ = p + offset;
  }
  callSiteEncoding_ = *p++;
  const uint64_t length = readULEB128(p);
  callSites_ = p;
  callSitesEnd_ = p + length;
  cursor_ = p;
  actionTable_ = callSitesEnd_;
}

bool LSDA::nextCallSite(CallSite& site) {
  if (cursor_ >= callSitesEnd_) return false;
  site.start = readEncodedPointer(cursor_, callSiteEncoding_);
  site.length = readEncodedPointer(cursor_, callSiteEncoding_);
  site.landingPad = readEncodedPointer(cursor_, callSiteEncoding_);
  site.action = readULEB128(cursor_);
  return true;
}

uintptr_t LSDA::typeEntry(int64_t filter) const {
  if (typeTableEnd_ == nullptr) return 0;
  const uint8_t* entry = typeTableEnd_ - static_cast<std::size_t>(filter) * fixedSize(typeEncoding_);
  return readEncodedPointer(entry, typeEncoding_);
}

bool LSDA::ActionChain::next() {
  if (next_ == nullptr) return false;
  const uint8_t* p = next_;
  filter_ = readSLEB128(p);
  const uint8_t* displacementAt = p;
  const int64_t displacement = readSLEB128(p);
  next_ = displacement == 0 ? nullptr : displacementAt + displacement;
  return true;
}

}  // namespace com::veloq
