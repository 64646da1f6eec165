/*
 * Stores rows of 8-byte cells that own their texts and blobs. Small rows live in the inline cells;
 * larger ones move to a heap block whose pointer replaces the first inline cell. Writes go through
 * setValue, which grows the row with checkSize and deep-copies what the cell points to, and clear
 * later frees each cell by the kind in types. That array must therefore match what was written and
 * outlive the cells.
 */
#include "runtime/TypedValues.h"

#include <cinttypes>
#include <cstdio>

#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/CoerceCellValue.h"
#include "runtime/Schema.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu::persistence {

// Indexed by the result of stringToType, not by TypeDisc: the two agree from 0 to 4, but 7 is
// Decimal here and BLOB there.
const char* const ANY_TYPE_NAMES[8] = {"String", "Float", "Integer", "Boolean", "Reference", "None", "Null", "Decimal"};

namespace {

// Reports a failed allocation here, so callers use the block without testing it.
void* allocateOrDie(size_t size) {
  void* block = Platform::trackedAlloc(size);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

// Kinds whose cells own a text.
bool ownsText(TypeDisc kind) { return kind == STRING || kind == TYPE || kind == REFERENCE_OR_STRING; }

void freeBlob(Blob* blob) {
  if (blob == nullptr) return;
  Platform::trackedFree(blob->data);
  Platform::trackedFree(blob);
}

}  // namespace

namespace detail {

// A null or unknown name gives 6, while "None" and "Null" both give 5.
unsigned stringToType(const char* name) {
  if (name == nullptr) return 6;
  static const struct {
    const char* name;
    unsigned index;
  } order[] = {{"String", 0}, {"Integer", 2}, {"Float", 1},     {"Decimal", 7},
               {"Boolean", 3}, {"Reference", 4}, {"None", 5}, {"Null", 5}};
  for (const auto& entry : order) {
    if (std::strcmp(name, entry.name) == 0) return entry.index;
  }
  return 6;
}

bool parseReferenceText(const char* text, uint64_t& id) {
  if (text == nullptr || text[0] != 'r' || text[1] != ':') return false;
  const char* digits = text + 2;
  if (*digits == '\0') return false;
  uint64_t value = 0;
  for (const char* p = digits; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, so the value cannot wrap: after 1844674407370955161 a digit 5
    // still fits (UINT64_MAX), a digit 6 is rejected. id is written only on success.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  id = value;
  return true;
}

TypeDisc RowRef::anyKind(unsigned index) const {
  // The kind name is in the cell before, so cell 0 has none. An index equal to count is allowed,
  // because the ANY cell may not have been written yet.
  if (index == 0 || index > count) return STRING;
  return anyCellKind(cells()[index - 1].s);
}

void RowRef::checkSize(unsigned n) {
  if (count > n) return;
  if (capacity < n) {
    if (n <= inlineCount) {
      capacity = n;
    } else {
      auto* heap = static_cast<CellValue*>(allocateOrDie(sizeof(CellValue) * n));
      CellValue* old = cells();
      // The old cells must be copied before the heap pointer is stored, since that overwrites the
      // first inline cell.
      std::memcpy(heap, old, sizeof(CellValue) * capacity);
      if (capacity > inlineCount) Platform::trackedFree(old);
      inlineCells[0].p = heap;
      capacity = n;
    }
  }
  CellValue* c = cells();
  // Cells past count must be zero, because setValue and setBlob free whatever pointer the cell
  // already holds.
  std::memset(c + count, 0, sizeof(CellValue) * (capacity - count));
  if (count < n) count = n;
}

void RowRef::setValue(unsigned index, TypeDisc kind, CellValue value) {
  // An ANY cell takes the kind its TYPE cell names, so the TYPE cell has to be written first.
  if (kind == ANY) kind = anyKind(index);
  if (kind < 0 || kind > LAST_TYPE_DISC) return;
  if (kind == BLOB) {
    setBlob(index, value.blob);
    return;
  }
  // Every kind grows the row to hold the cell, so a write never lands past
  // the count; a TYPE cell also makes room for the ANY cell after it.
  checkSize(kind == TYPE ? index + 2 : index + 1);
  CellValue& cell = cells()[index];
  if (ownsText(kind)) {
    // Copies before freeing, so a value pointing at the cell's own text still works.
    char* copy = Platform::opt_char8dup(value.s);
    Platform::opt_char8free(cell.s);
    cell.s = copy;
  } else {
    cell = value;
  }
}

void RowRef::setBlob(unsigned index, const Blob* blob) {
  checkSize(index + 1);
  CellValue& cell = cells()[index];
  freeBlob(cell.blob);
  cell.blob = nullptr;
  if (blob == nullptr) return;
  auto* copy = static_cast<Blob*>(allocateOrDie(sizeof(Blob)));
  copy->length = blob->length;
  // An empty blob still gets one byte, so a zero-size request cannot be mistaken for a failed
  // allocation.
  copy->data = static_cast<unsigned char*>(allocateOrDie(blob->length == 0 ? 1 : blob->length));
  if (blob->length != 0) std::memcpy(copy->data, blob->data, blob->length);
  cell.blob = copy;
}

void RowRef::copyFrom(const CellValue* source, uint32_t sourceCount, const TypeDisc* sourceTypes) {
  // Must come before types is replaced, since the old cells are freed by their old kinds. The
  // source must not be this row's own cells.
  clear();
  types = sourceTypes;
  checkSize(sourceCount);
  // Ascending order puts each TYPE cell in place before the ANY cell that depends on it.
  for (unsigned i = 0; i < sourceCount; ++i) {
    checkSize(i + 1);
    setValue(i, types[i], source[i]);
  }
}

void RowRef::takeFrom(RowRef other) {
  clear();
  // Moves ownership without copying texts or blobs; for a heap row the first inline cell carries
  // the block's pointer across. The other row is then emptied, so nothing is freed twice.
  std::memcpy(inlineCells, other.inlineCells, sizeof(CellValue) * inlineCount);
  count = other.count;
  capacity = other.capacity;
  types = other.types;
  std::memset(other.inlineCells, 0, sizeof(CellValue) * other.inlineCount);
  other.count = 0;
  other.capacity = 0;
}

void RowRef::clear() {
  CellValue* c = cells();
  // Backwards, so that an ANY cell reads the kind name of its TYPE cell
  // before that text is freed.
  for (unsigned i = count; types != nullptr && i-- > 0;) {
    TypeDisc kind = types[i] == ANY ? anyKind(i) : types[i];
    if (ownsText(kind)) {
      Platform::opt_char8free(c[i].s);
    } else if (kind == BLOB) {
      freeBlob(c[i].blob);
    }
    c[i].u = 0;
  }
  // Only the cell block itself is left to free; wiping the inline cells afterwards also drops its
  // pointer.
  if (capacity > inlineCount) Platform::trackedFree(c);
  std::memset(inlineCells, 0, sizeof(CellValue) * inlineCount);
  count = 0;
  capacity = 0;
}

std::string RowRef::toString(const Schema* schema) const {
  std::string out;
  unsigned firstUser = 0;
  if (schema != nullptr) {
    out = schema->getName() + " : ";
    firstUser = schema->headerCount();
  }
  const CellValue* c = cells();
  char buf[64];
  for (unsigned i = 0; types != nullptr && i < count; ++i) {
    // The cells are taken as user cells only: with two header columns, cell 0 is labelled with the
    // name of column 2.
    if (schema != nullptr && firstUser + i < schema->columnCount()) {
      out += schema->getNames()[firstUser + i];
      out += " = ";
    }
    switch (types[i]) {
      case STRING:
      case REFERENCE_OR_STRING:
        out += c[i].s == nullptr ? "null" : c[i].s;
        break;
      case FLOAT:
        std::snprintf(buf, sizeof(buf), "%f", c[i].f);
        out += buf;
        break;
      case INTEGER:
      case REFERENCE:
        std::snprintf(buf, sizeof(buf), "%" PRIu64, c[i].u);
        out += buf;
        break;
      case BOOLEAN:
        out += (c[i].u & 1) != 0 ? "true" : "false";
        break;
      case TYPE:
        out += ANY_TYPE_NAMES[stringToType(c[i].s)];
        break;
      // The value is not printed; the TYPE cell before it has already shown its kind.
      case ANY:
        break;
      case BLOB:
        out += "[binary blob]";
        break;
      case DECIMAL:
        decimal64::fromBits(c[i].u).toString(buf);
        out += buf;
        break;
      default:
        break;
    }
    if (i + 1 < count) out += ", ";
  }
  return out;
}

}  // namespace detail

}  // namespace com::veloq::zavuvivivu::persistence
