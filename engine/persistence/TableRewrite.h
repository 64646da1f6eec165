// TableRewrite: the row conversion that the column upgraders share. A stored
// table whose schema changes is read whole and every row converted to the
// new layout (cells of same-named compatible columns copied, the others
// zero, then the upgrader's own adjustment); only then are the old rows
// replaced and the schema changed, so a cell that cannot be converted
// leaves the table as it was.
//
//   rewriteRows(table, from, upgraded, [&](const TypedValuesImpl<8, 3>& old, TypedValuesImpl<8, 3>& fresh) {
//     fresh.setValue(p, kind, convert(old[p]));
//   });
//
// Thread safety: called under "Persistence::dbMutex", like the upgraders.
#ifndef VQENGINE_PERSISTENCE_TABLEREWRITE_H
#define VQENGINE_PERSISTENCE_TABLEREWRITE_H

#include <functional>

#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class Schema;
class TableInterface;

// Called per row with the stored row (kinds of from) and its converted
// form (kinds of to) after the matching columns were copied.
using RowAdjustment = std::function<void(const TypedValuesImpl<8, 3>& old, TypedValuesImpl<8, 3>& fresh)>;

// Takes table from schema from (its stored one) to schema to, converting
// every row; adjust may be empty.
void rewriteRows(TableInterface& table, const Schema& from, const Schema& to, const RowAdjustment& adjust);

}  // namespace com::veloq::zavuvivivu::persistence

#endif
