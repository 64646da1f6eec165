// SQLiteCells: how one cell of a row is bound to a statement parameter and
// read back from a result column.
//
//   String, ReferenceOrString  text (not copied; null binds NULL)
//   Float                       double; NULL reads as a quiet NaN
//   Integer, Reference          64-bit integer; Boolean 0 or 1
//   Type                        the ANY_TYPE_NAMES entry its text names
//   Any                         the kind the Type cell before it names, with
//                               a Float as its shortest round-trip text
//   Decimal                     its plain text
//   blob                        bytes (not copied)
//
// A Type, Decimal or Float-in-Any column read as NULL, a text or blob in a
// number column (a real where an integer belongs), a blob in a text column,
// and a number in an Any that is not its whole text (WholeNumber) is damage (the store never
// writes one): it raises PersistenceException naming the table, the
// column and the row read so far, and "(a damaged row)".
//
// Thread safety: none; one statement and row at a time.
#ifndef VQENGINE_PERSISTENCE_SQLITECELLS_H
#define VQENGINE_PERSISTENCE_SQLITECELLS_H

#include "runtime/TypeDisc.h"
#include "runtime/TypedValues.h"
#include "sqlite/Statement.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;

namespace sqlitecells {

// Binds cell index of row (kind: the row's kind there) to parameter
// index + 1. A text the statement may not copy stays owned by the row,
// which must outlive the statement's next step.
void updateField(unsigned index, TypeDisc kind, const TypedValuesImpl<8, 3>& row, const SQLite::Statement& statement,
                 bool textMode);
void updateField(unsigned index, TypeDisc kind, const TypedValuesImpl<2, 2>& row, const SQLite::Statement& statement,
                 bool textMode);

// Reads result column into cell position of row.
void fillValue(int column, TypeDisc kind, TypedValuesImpl<8, 3>& row, unsigned position,
               const SQLite::Statement& statement, bool textMode, const Schema& schema);

}  // namespace sqlitecells
}  // namespace com::veloq::zavuvivivu::persistence

#endif
