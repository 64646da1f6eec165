/*
 * Carries single cells between typed rows and SQLite statements, in both directions. Binding goes
 * through one template that serves both row layouts, and picks the SQLite form from the cell's
 * kind. Reading first tests the storage class SQLite reports, then converts the value and sets it
 * in the row, or throws when the column holds something that binding would not have put there. An
 * Any cell is handled by a second pass through the same function, in text mode, under the kind
 * named by the cell before it. Cells must therefore be read left to right.
 */
#include "persistence/SQLiteCells.h"

#include <sqlite3.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/CoerceCellValue.h"
#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence::sqlitecells {

namespace {

// "-9999999999999999E-398" and its terminator.
constexpr size_t kExactDecimalTextSize = 32;

// The text of a decimal that parses back to the same encoding: its
// coefficient and exponent, so that 1.0 and 1.00 (equal values, distinct
// keys) stay two rows. Infinities and NaNs keep their canonical text.
void exactDecimalText(uint64_t bits, char* out) {
  // Bit 63 is the sign. Unless the two bits below it are both set, the next 10 bits are the
  // exponent and the low 53 the coefficient, which cannot exceed 9007199254740991 and so needs no
  // range check.
  const bool negative = (bits >> 63) != 0;
  uint64_t coefficient;
  int exponent;
  if (((bits >> 61) & 3) != 3) {
    exponent = static_cast<int>((bits >> 53) & 0x3ff);
    coefficient = bits & ((uint64_t{1} << 53) - 1);
  } else if (((bits >> 59) & 0xf) != 0xf) {
    // The large-coefficient form moves the exponent down two bits and implies a leading 2^53. It
    // can reach past 16 digits, and such an encoding counts as zero.
    exponent = static_cast<int>((bits >> 51) & 0x3ff);
    coefficient = (uint64_t{1} << 53) | (bits & ((uint64_t{1} << 51) - 1));
    if (coefficient >= 10000000000000000ull) coefficient = 0;
  } else {
    decimal64::fromBits(bits).toString(out);
    return;
  }
  // The stored exponent is biased by 398. For 1.0 (coefficient 10, stored exponent 397) this
  // writes "10E-1", and for 1.00 (100 and 396) "100E-2".
  std::snprintf(out, kExactDecimalTextSize, "%s%" PRIu64 "E%d", negative ? "-" : "", coefficient, exponent - 398);
}

// Cells count from 0 and SQLite's parameters from 1. An index past the end of the row binds as a
// zeroed cell: a null text, 0 or a null blob.
template <typename Row>
void bindCell(unsigned index, TypeDisc kind, const Row& row, const SQLite::Statement& statement, bool textMode) {
  const int parameter = static_cast<int>(index) + 1;
  CellValue cell;
  cell.u = 0;
  if (index < row.size()) cell = row[index];
  switch (kind) {
    case STRING:
    case REFERENCE_OR_STRING:
      statement.bind(parameter, SQLite::StringRef(cell.s));
      break;
    case FLOAT:
      if (textMode) {
        // The buffer ends with this block, before the statement is stepped, so the statement has
        // to take a copy. The decimal text below is bound the same way for the same reason.
        char text[64];
        Platform::float64ToChar8(text, cell.f);
        statement.bindCopy(parameter, SQLite::StringRef(text));
      } else {
        statement.bind(parameter, cell.f);
      }
      break;
    case INTEGER:
    case REFERENCE:
      statement.bind(parameter, cell.i);
      break;
    case BOOLEAN:
      statement.bind(parameter, cell.u != 0 ? 1 : 0);
      break;
    case TYPE:
      statement.bind(parameter, SQLite::StringRef(ANY_TYPE_NAMES[TypedValuesImpl<8, 3>::stringToType(cell.s)]));
      break;
    case ANY: {
      // The first cell has no Type cell before it, so anyCellKind gets a null name there. In text
      // mode only a Float binds differently; an integer is still bound as a number.
      const char* typeName = index > 0 && index - 1 < row.size() ? row[index - 1].s : nullptr;
      bindCell(index, anyCellKind(typeName), row, statement, true);
      break;
    }
    case BLOB:
      if (cell.blob == nullptr) {
        statement.bind(parameter, SQLite::BlobRef(nullptr, 0));
      } else {
        statement.bind(parameter, SQLite::BlobRef(cell.blob->data, static_cast<uint32_t>(cell.blob->length)));
      }
      break;
    case DECIMAL: {
      char text[kExactDecimalTextSize];
      exactDecimalText(cell.u, text);
      statement.bindCopy(parameter, SQLite::StringRef(text));
      break;
    }
    default:
      break;
  }
}

// Refuses a cell the store never writes: fault ("null", "text") names what
// column holds.
[[noreturn]] void damaged(const Schema& schema, int column, const TypedValuesImpl<8, 3>& row, const char* fault) {
  // Only cells before the faulty column are listed, since later ones are not filled yet: a fault
  // in column 2 shows cells 0 and 1. A column the schema does not have is named by its number.
  std::string text = std::string("Unexpected ") + fault + " value in column ";
  text += column < static_cast<int>(schema.columnCount()) ? schema.getNames()[column] : std::to_string(column);
  text += " of table " + schema.getName() + " (row read so far: ";
  for (unsigned i = 0; i < row.size() && i < static_cast<unsigned>(column); ++i) {
    if (i != 0) text += ", ";
    const TypeDisc kind = row.getTypes() != nullptr ? row.kindOf(i) : STRING;
    if (kind == STRING || kind == TYPE || kind == REFERENCE_OR_STRING) {
      text += row[i].s == nullptr ? "null" : row[i].s;
    } else if (kind == FLOAT) {
      text += std::to_string(row[i].f);
    } else {
      // Other kinds print as the cell's raw 64 bits, so a decimal shows its encoding and not its
      // value.
      text += std::to_string(row[i].i);
    }
  }
  text += ") (a damaged row)";
  throw PersistenceException(text);
}

// A number column holds what the store binds there, or NULL (a column an
// upgrade added): a text or a blob (a number cannot be read from it) or,
// where an integer belongs, a real is damage.
void checkNumberCell(sqlite3_stmt* raw, int column, bool integral, const Schema& schema,
                     const TypedValuesImpl<8, 3>& row) {
  // The calls to damaged never return, so no case runs into the next. An integer in a Float column
  // passes, as SQLite converts it to a double.
  switch (sqlite3_column_type(raw, column)) {
    case SQLITE_TEXT: damaged(schema, column, row, "text");
    case SQLITE_BLOB: damaged(schema, column, row, "blob");
    case SQLITE_FLOAT:
      if (integral) damaged(schema, column, row, "real");
      break;
    default:
      break;
  }
}

// A number kept in an Any cell is the text the store writes for it, whole:
// an integer's digits, or a float's shortest round-trip text (with its
// spellings of NaN and the infinities). NULL, a blob or any other text
// (digits with text after them, "1e3" where an integer belongs) is damage.
const char* numberText(sqlite3_stmt* raw, int column, const Schema& schema, const TypedValuesImpl<8, 3>& row) {
  switch (sqlite3_column_type(raw, column)) {
    case SQLITE_NULL: damaged(schema, column, row, "null");
    case SQLITE_BLOB: damaged(schema, column, row, "blob");
    // An integer value is turned into its digits by sqlite3_column_text. The pointer belongs to
    // the statement and is good only until its next step or reset.
    default: return reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
  }
}

// The bounds let a Boolean share this path: called with 0 and 1, it refuses "2" as damage.
int64_t integerInText(sqlite3_stmt* raw, int column, const Schema& schema, const TypedValuesImpl<8, 3>& row,
                      int64_t least, int64_t most) {
  const std::optional<long long> value = wholeInteger(numberText(raw, column, schema, row), least, most);
  if (!value) damaged(schema, column, row, "text");
  return *value;
}

double floatInText(sqlite3_stmt* raw, int column, const Schema& schema, const TypedValuesImpl<8, 3>& row) {
  const std::string_view text = numberText(raw, column, schema, row);
  // These three spellings are matched first, because the bounds given to wholeReal are the largest
  // finite doubles and would not admit them.
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  const std::optional<double> value =
      wholeReal(text, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
  if (!value) damaged(schema, column, row, "text");
  return *value;
}

}  // namespace

// The two overloads keep the template private to this source while serving both row layouts.
void updateField(unsigned index, TypeDisc kind, const TypedValuesImpl<8, 3>& row, const SQLite::Statement& statement,
                 bool textMode) {
  bindCell(index, kind, row, statement, textMode);
}

void updateField(unsigned index, TypeDisc kind, const TypedValuesImpl<2, 2>& row, const SQLite::Statement& statement,
                 bool textMode) {
  bindCell(index, kind, row, statement, textMode);
}

void fillValue(int column, TypeDisc kind, TypedValuesImpl<8, 3>& row, unsigned position,
               const SQLite::Statement& statement, bool textMode, const Schema& schema) {
  sqlite3_stmt* raw = statement.get();
  // The storage class is asked for before any sqlite3_column_text call, since a conversion can
  // leave the reported type undefined.
  const bool isNull = sqlite3_column_type(raw, column) == SQLITE_NULL;
  CellValue cell;
  cell.u = 0;
  // The store binds text to every text column: a blob there is damage (its
  // bytes would read as a text cut at the first NUL).
  if (sqlite3_column_type(raw, column) == SQLITE_BLOB &&
      (kind == STRING || kind == REFERENCE_OR_STRING || kind == TYPE || kind == DECIMAL)) {
    damaged(schema, column, row, "blob");
  }
  switch (kind) {
    case STRING:
    case REFERENCE_OR_STRING:
      // The cell is given SQLite's own buffer, which the statement's next step invalidates.
      cell.s = isNull ? nullptr : const_cast<char*>(reinterpret_cast<const char*>(sqlite3_column_text(raw, column)));
      row.setValue(position, kind, cell);
      break;
    case FLOAT:
      if (textMode) {
        cell.f = floatInText(raw, column, schema, row);
      } else {
        checkNumberCell(raw, column, false, schema, row);
        // SQLite would read NULL as 0.0, so it is turned into a NaN to stay distinct from a stored
        // zero.
        cell.f = isNull ? std::numeric_limits<double>::quiet_NaN() : sqlite3_column_double(raw, column);
      }
      row.setValue(position, FLOAT, cell);
      break;
    case INTEGER:
    case REFERENCE:
      if (textMode) {
        cell.i = integerInText(raw, column, schema, row, std::numeric_limits<int64_t>::min(),
                               std::numeric_limits<int64_t>::max());
      } else {
        checkNumberCell(raw, column, true, schema, row);
        // NULL passes the check and reads as 0 here, and as false for a Boolean below.
        cell.i = sqlite3_column_int64(raw, column);
      }
      row.setValue(position, kind, cell);
      break;
    case BOOLEAN:
      if (textMode) {
        cell.u = integerInText(raw, column, schema, row, 0, 1) != 0 ? 1 : 0;
      } else {
        checkNumberCell(raw, column, true, schema, row);
        cell.u = sqlite3_column_int(raw, column) != 0 ? 1 : 0;
      }
      row.setValue(position, BOOLEAN, cell);
      break;
    case TYPE: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
      if (text == nullptr) damaged(schema, column, row, "null");
      // Pointing at the table's entry instead of SQLite's buffer keeps the name usable after the
      // statement steps on.
      cell.s = const_cast<char*>(ANY_TYPE_NAMES[TypedValuesImpl<8, 3>::stringToType(text)]);
      row.setValue(position, TYPE, cell);
      break;
    }
    case ANY: {
      // The name comes from the row, not from the result, so position - 1 must already be filled.
      const char* typeName = position > 0 && position - 1 < row.size() ? row[position - 1].s : nullptr;
      fillValue(column, anyCellKind(typeName), row, position, statement, true, schema);
      break;
    }
    case BLOB: {
      Blob blob;
      // The bytes are fetched before their length, the order SQLite advises. NULL and a
      // zero-length blob both give a null pointer and length 0.
      blob.data = const_cast<unsigned char*>(static_cast<const unsigned char*>(sqlite3_column_blob(raw, column)));
      blob.length = static_cast<uint64_t>(sqlite3_column_bytes(raw, column));
      row.setBlob(position, &blob);
      break;
    }
    case DECIMAL: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, column));
      if (text == nullptr) damaged(schema, column, row, "null");
      cell.u = decimal64::parse(text).bits();
      row.setValue(position, DECIMAL, cell);
      break;
    }
    default:
      break;
  }
}

}  // namespace com::veloq::zavuvivivu::persistence::sqlitecells
