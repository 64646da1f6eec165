// esq::nodestate item kinds: the part of a node's listed state (NodeState.h)
// that lives in the rows of the items it holds rather than in its own row,
// so that a window's or a join's per-item cells are named, declared,
// written and read back from one entry of its walkedState() list.
//
//   static constexpr auto walkedState() {
//     return std::make_tuple(
//         nodestate::itemRows(nodestate::kWindowRows, &TimedWindow::queryInput_, kItemColumns,
//                             &TimedWindow::writeRows, &TimedWindow::recoveredItem),
//         nodestate::recovered(&TimedWindow::rebuild));
//   }
//
// The kinds of member:
//   itemRows(table, input, columns, write, take), itemRows(table, input,
//   write, take)
//                   the rows the node writes for its items into the
//                   input's window table (kWindowRows: items with an
//                   expiry) or batch table (kBatchRows: items held back,
//                   without one). Persist finds the persistent query and
//                   the table (nothing without either, nor outside the
//                   owner's row unless alsoOutsideARow() is asked) and
//                   hands them to write(query, table, walk); the recovery of one item
//                   (RecoverInterest) of that table reads the leading
//                   cells named by columns and hands them to take(cells,
//                   walk); without columns, rows of no leading cells of
//                   the node's. An item of a window row reaching a node with
//                   batch rows is not its own: it goes on downstream.
//   interestCells(columns, cellsOf, take)
//                   the cells the node's interest adds to the row of an
//                   item it hangs on: under Persist of an interest,
//                   cellsOf(interest, cells) fills them (false: it adds
//                   none); the recovery of one item reads them and hands
//                   them to take(cells, walk). ownerCellsFirst(pred) on it
//                   writes the owner's cells for a child before them when
//                   pred() holds.
//   interestRecords()
//                   the memory estimate counts each interest record.
//   recovered(rebuild)
//                   what the recovery of the node's items gathered
//                   (gathered<T>(walk, node)) is taken out under Recover
//                   and handed to rebuild(gathered, walk): null when
//                   nothing was gathered.
// The columns' declarations (declareNodeCells) name each column and its
// type by Column: the schemata resolve an item value or a key's type from
// the query input.
//
// Thread safety: as the walk's.
#ifndef VQENGINE_STREAMS_ITEMSTATE_H
#define VQENGINE_STREAMS_ITEMSTATE_H

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "definitions/StreamQueryDefinition.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "streams/network/NodeState.h"
#include "streams/network/Owner.h"
#include "streams/network/Visitors.h"

namespace com::veloq::zavuvivivu::persistence {
class StreamsItemHeader;
template <typename Header>
class Table;
}  // namespace com::veloq::zavuvivivu::persistence

namespace com::veloq::zavuvivivu::esq {

class PersistentQuery;

namespace nodestate {

using ItemTable = persistence::Table<persistence::StreamsItemHeader>;

// Which of the input's tables a node's item rows go into.
enum ItemRowsTable { kWindowRows, kBatchRows };

// The type of a column of an item's row.
enum class Column { kInteger, kFloat, kItemValue, kJoinKey, kUniqueKey };

// One column of an item's row: its name and type.
struct ItemColumn {
  const char* name;
  Column type;
};

// The input's table of rows (null outside a persistent query's input).
ItemTable* itemTableOf(const StreamQueryDefinition::Input* input, ItemRowsTable table);
// The persistent query of node's owner (null for a plain one).
PersistentQuery* persistentQueryOf(Owner* owner);
// Reads the next cell of the recovered item's row, of column, into value
// and moves past it; false, value untouched, outside a row. A reference
// is held to the column's type (the query input's item, join key or
// unique key type): a damaged one is refused naming the row.
bool takeItemCell(RecoverInterest& visitor, const ItemColumn& column, ZavuvivivuValue& value);
// The cells of columns, the next ones of the recovered item's row; false
// (nothing read) outside a row.
template <size_t N>
bool takeItemCells(RecoverInterest& visitor, const std::array<ItemColumn, N>& columns,
                   std::array<ZavuvivivuValue, N>& values) {
  if (visitor.cells == nullptr || visitor.args == nullptr) return false;
  for (size_t i = 0; i < N; ++i) takeItemCell(visitor, columns[i], values[i]);
  return true;
}

// Under the memory estimate: one record of bytes, under a node's name.
void countRecord(visitors::EstimateSizeCount& visitor, const std::string& name, size_t bytes);
// What the recovery of node's items gathered so far (empty at first).
template <class Gathered>
Gathered& gathered(RecoverInterest& visitor, const Node* node) {
  return visitor.recovered->data().template get<Gathered>(node);
}

template <class Impl, size_t N>
struct ItemRows {
  ItemRowsTable table;
  const StreamQueryDefinition::Input* Impl::*input;
  std::array<ItemColumn, N> columns;
  void (Impl::*write)(PersistentQuery&, ItemTable&, visitors::Persist&);
  void (Impl::*take)(const std::array<ZavuvivivuValue, N>&, RecoverInterest&);

  bool outsideRow = false;

  // The same rows, written also by a Persist outside the owner's row.
  constexpr ItemRows alsoOutsideARow() const {
    ItemRows rows = *this;
    rows.outsideRow = true;
    return rows;
  }
  void persist(Impl& node, visitors::Persist& visitor) const {
    if (visitor.cells == nullptr && !outsideRow) return;
    PersistentQuery* query = persistentQueryOf(node.owner());
    ItemTable* rows = itemTableOf(node.*input, table);
    if (query != nullptr && rows != nullptr) (node.*write)(*query, *rows, visitor);
  }
  void recoverItem(Impl& node, RecoverInterest& visitor) const {
    if ((visitor.expiry != nullptr) != (table == kWindowRows)) {
      // A window row's item at a node that holds items back: for the
      // nodes behind.
      if (table == kBatchRows) node.output().visitDownstream(visitor);
      return;
    }
    if (visitor.recovered == nullptr) return;
    std::array<ZavuvivivuValue, N> values{};
    if (takeItemCells(visitor, columns, values)) (node.*take)(values, visitor);
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
  template <class Schemata>
  void declare(Schemata& schemata) const {
    for (const ItemColumn& column : columns) schemata.itemColumn(table, column);
  }
};

template <class Impl, class InterestT, size_t N>
struct InterestCells {
  std::array<ItemColumn, N> columns;
  bool (Impl::*cellsOf)(InterestT&, std::array<ZavuvivivuValue, N>&);
  void (Impl::*take)(const std::array<ZavuvivivuValue, N>&, RecoverInterest&);
  bool (Impl::*ownerFirst)() const = nullptr;

  // The same cells, the owner's cells for a child written before them when
  // pred() holds.
  constexpr InterestCells ownerCellsFirst(bool (Impl::*pred)() const) const {
    InterestCells cells = *this;
    cells.ownerFirst = pred;
    return cells;
  }
  void persistInterest(Impl& node, InterestT& interest, visitors::Persist& visitor) const {
    if (visitor.cells == nullptr) return;
    std::array<ZavuvivivuValue, N> values{};
    if (!(node.*cellsOf)(interest, values)) return;
    if (ownerFirst != nullptr && (node.*ownerFirst)()) {
      if (Owner* owner = node.owner()) owner->visitFromChild(visitor);
    }
    for (const ZavuvivivuValue value : values) putCell(visitor, value);
  }
  void recoverItem(Impl& node, RecoverInterest& visitor) const {
    std::array<ZavuvivivuValue, N> values{};
    if (takeItemCells(visitor, columns, values)) (node.*take)(values, visitor);
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
  template <class Schemata>
  void declare(Schemata& schemata) const {
    for (const ItemColumn& column : columns) schemata.itemColumn(kWindowRows, column);
  }
};

template <class Impl, class InterestT>
struct InterestRecords {
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
  void countInterest(Impl& node, InterestT& /*interest*/, visitors::EstimateSizeCount& visitor) const {
    countRecord(visitor, node.estimateName(), sizeof(InterestT));
  }
};

template <class Impl, class Gathered>
struct Recovered {
  void (Impl::*rebuild)(Gathered*, visitors::Recover&);

  void recover(Impl& node, visitors::Recover& visitor) const {
    if (visitor.recovered == nullptr || !visitor.recovered->data().contains(&node)) {
      (node.*rebuild)(nullptr, visitor);
      return;
    }
    Gathered items = std::move(visitor.recovered->data().template get<Gathered>(&node));
    visitor.recovered->data().erase(&node);
    (node.*rebuild)(&items, visitor);
  }
  template <class Visitor>
  void walk(Impl& /*node*/, Visitor& /*visitor*/) const {}
};

template <class Impl, size_t N>
constexpr ItemRows<Impl, N> itemRows(ItemRowsTable table, const StreamQueryDefinition::Input* Impl::*input,
                                     const ItemColumn (&columns)[N],
                                     void (Impl::*write)(PersistentQuery&, ItemTable&, visitors::Persist&),
                                     void (Impl::*take)(const std::array<ZavuvivivuValue, N>&, RecoverInterest&)) {
  return {table, input, std::to_array(columns), write, take};
}
// Rows of no leading cells of the node's own.
template <class Impl>
constexpr ItemRows<Impl, 0> itemRows(ItemRowsTable table, const StreamQueryDefinition::Input* Impl::*input,
                                     void (Impl::*write)(PersistentQuery&, ItemTable&, visitors::Persist&),
                                     void (Impl::*take)(const std::array<ZavuvivivuValue, 0>&, RecoverInterest&)) {
  return {table, input, {}, write, take};
}
template <class Impl, class InterestT, size_t N>
constexpr InterestCells<Impl, InterestT, N> interestCells(
    const ItemColumn (&columns)[N], bool (Impl::*cellsOf)(InterestT&, std::array<ZavuvivivuValue, N>&),
    void (Impl::*take)(const std::array<ZavuvivivuValue, N>&, RecoverInterest&)) {
  return {std::to_array(columns), cellsOf, take};
}
template <class Impl>
constexpr InterestRecords<Impl, typename Impl::Interest> interestRecords() {
  return {};
}
template <class Impl, class Gathered>
constexpr Recovered<Impl, Gathered> recovered(void (Impl::*rebuild)(Gathered*, visitors::Recover&)) {
  return {rebuild};
}

}  // namespace nodestate

}  // namespace com::veloq::zavuvivivu::esq

#endif
