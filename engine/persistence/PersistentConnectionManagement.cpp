/*
 * Maps each (connection, channel) pair to a numeric id and uses that id as the key of the pair's
 * stored row. Adding and removing connections go through the id map first and then touch the
 * table, if one is open. Recovery fills the map and a list of connections from the rows; when
 * those connections are later added again, the map gives back their old ids, so their existing
 * rows are updated. The map, the table and the list are static state shared by all callers.
 */
#include "persistence/PersistentConnectionManagement.h"

#include <algorithm>
#include <map>
#include <utility>

#include "persistence/ColumnAdder.h"
#include "persistence/PersistInterface.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/PersistentReceivingConnectionKey.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// A (connection, channel) pair: in parallel mode the channel is part of
// the connection's key too.
using Pair = std::pair<message::PersistentReceivingConnectionKey, std::string>;

// Adding, removing and recovering all build their pairs here, so the same arguments lead to the
// same map entry. The key's channel list holds just this one channel.
Pair makePair(const std::string& host, int port, bool parallel, const std::string& channel) {
  return {message::PersistentReceivingConnectionKey(host, port, parallel, {channel}), channel};
}

// Two maps that mirror each other, changed together under the mutex. nextId is the last id handed
// out or recovered, not the next free one: it starts at 1, so the first new pair gets 2, and 0
// stays free to mean an unknown pair.
struct PersistentKeyToIDMap {
  Mutex mutex{"PersistentKeyToIDMap"};
  std::map<uint64_t, Pair> ids;
  std::map<Pair, uint64_t> pairs;
  uint64_t nextId = 1;

  // The id of pair, allocated above every id in use when it is new.
  uint64_t idOf(const Pair& pair) {
    AutoMutex held(&mutex);
    auto found = pairs.find(pair);
    if (found != pairs.end()) return found->second;
    // Stepping before testing skips the id used last. After recovering ids 5 and 9, nextId is 9
    // and the next new pair gets 10.
    do {
      ++nextId;
    } while (ids.count(nextId) != 0);
    ids.emplace(nextId, pair);
    pairs.emplace(pair, nextId);
    return nextId;
  }

  // Forgets pair; its id, or 0 when it was not known.
  uint64_t forget(const Pair& pair) {
    AutoMutex held(&mutex);
    auto found = pairs.find(pair);
    if (found == pairs.end()) return 0;
    const uint64_t id = found->second;
    pairs.erase(found);
    ids.erase(id);
    return id;
  }

  // Taking the maximum makes the order of the rows irrelevant: ids 7 and then 3 leave nextId at 7.
  void recovered(uint64_t id, const Pair& pair) {
    AutoMutex held(&mutex);
    ids.emplace(id, pair);
    pairs.emplace(pair, id);
    nextId = std::max(nextId, id);
  }

  void clear() {
    AutoMutex held(&mutex);
    ids.clear();
    pairs.clear();
    nextId = 1;
  }
};

PersistentKeyToIDMap keyMap;

// The order of these columns is a contract: addConnection writes and Recoverer::recover reads the
// cells by position, 0 for the host up to 4 for the parallel flag.
Schema connectionsSchema() {
  Schema schema(PersistentConnectionManagement::kTableName, INDEPENDENT_OBJECT_HEADER);
  schema.addUserColumn("+host", STRING);
  schema.addUserColumn("+port", INTEGER);
  schema.addUserColumn("+channel", STRING);
  schema.addUserColumn("+disconnectSlow", BOOLEAN);
  schema.addUserColumn("+parallel", BOOLEAN);
  return schema;
}

CellValue boolCell(bool b) {
  CellValue c = cellOf(0);
  c.b = b;
  return c;
}

}  // namespace

std::shared_ptr<Table<IndependentObjectHeader>> PersistentConnectionManagement::persistentConnectionsTable;
// Filled row by row during recovery and emptied by finishRecovery or reset.
std::vector<PersistentConnection> PersistentConnectionManagement::recoveredConnections;

PersistentConnectionManagement::~PersistentConnectionManagement() = default;

void PersistentConnectionManagement::addConnection(const std::string& host, int port, bool disconnectSlow,
                                                   bool parallel, const std::vector<std::string>& channels) {
  // The local pointer keeps the table alive for the whole loop, even if reset drops the shared
  // one.
  std::shared_ptr<Table<IndependentObjectHeader>> table = persistentConnectionsTable;
  for (const std::string& channel : channels) {
    // On a fresh map, channels a and b of one connection get ids 2 and 3, and adding them again
    // yields 2 and 3 again. The id is assigned even when no table is open; only the row is
    // skipped.
    const uint64_t id = keyMap.idOf(makePair(host, port, parallel, channel));
    if (table == nullptr) continue;
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(5);
    row.setValue(0, STRING, cellOfText(host.c_str()));
    row.setValue(1, INTEGER, cellOf(port));
    row.setValue(2, STRING, cellOfText(channel.c_str()));
    row.setValue(3, BOOLEAN, boolCell(disconnectSlow));
    row.setValue(4, BOOLEAN, boolCell(parallel));
    IndependentObjectHeader header(id);
    table->updateRow(header, std::move(row));
  }
}

void PersistentConnectionManagement::removeConnection(const std::string& host, int port, bool parallel,
                                                      const std::vector<std::string>& channels) {
  std::shared_ptr<Table<IndependentObjectHeader>> table = persistentConnectionsTable;
  for (const std::string& channel : channels) {
    // The pair is forgotten whether or not a table is open. Adding it again later gives it a new,
    // higher id, since nextId does not go back.
    IndependentObjectHeader header(keyMap.forget(makePair(host, port, parallel, channel)));
    if (table != nullptr) table->removeRow(header);
  }
}

void PersistentConnectionManagement::recoverAllConnections() {
  PersistInterface* store = PersistInterface::singleton;
  const int state = store->getState();
  const bool upgrade = state == PersistInterface::RECOVERING || state == PersistInterface::FINISHING_RECOVERY ||
                       state == PersistInterface::QUIESCING;
  // A store written before connections had the parallel flag gains it,
  // false for every row.
  ColumnAdder parallelAdder("+parallel", BOOLEAN, "+disconnectSlow", BOOLEAN, boolCell(false));
  persistentConnectionsTable =
      store->openTable<IndependentObjectHeader>(connectionsSchema(), {&parallelAdder}, upgrade);
  // All rows are read before any is recovered, so the step can be announced with its total; each
  // recovered row then advances the progress by one.
  std::vector<TypedValuesImpl<8, 3>> rows = persistentConnectionsTable->readAllRows();
  store->startRecoveryStep("PersistentConnections", rows.size());
  Recoverer recoverer;
  for (const auto& row : rows) persistentConnectionsTable->recoverRow(recoverer, row);
}

void PersistentConnectionManagement::Recoverer::recover(const IndependentObjectHeader& header,
                                                        const TypedValuesImpl<8, 1>& cells,
                                                        const Table<IndependentObjectHeader>& table) {
  PersistInterface::singleton->advanceRecoveryProgress();
  // The null checks must come before the strings are built below, as constructing a std::string
  // from a null pointer is undefined.
  if (cells.size() < 5 || cells[0].s == nullptr || cells[2].s == nullptr) {
    throw PersistenceException(table.getSchema(), "Stored connection row " + std::to_string(header.objId) +
                                                      " has no host or channel");
  }
  PersistentConnection connection{cells[0].s, static_cast<uint32_t>(cells[1].u), cells[2].s, (cells[3].u & 1) != 0,
                                  (cells[4].u & 1) != 0};
  // Registering the stored id now is what lets the later addConnection find it instead of
  // allocating another and writing a second row. It must also precede the push_back, which moves
  // the strings out of connection.
  keyMap.recovered(header.objId, makePair(connection.host, static_cast<int>(connection.port), connection.parallel,
                                          connection.channel));
  recoveredConnections.push_back(std::move(connection));
}

// Clearing the map also restarts the ids at 2. Holders of a pointer from getTable keep their table
// alive.
void PersistentConnectionManagement::reset() {
  persistentConnectionsTable.reset();
  recoveredConnections.clear();
  keyMap.clear();
}

}  // namespace com::veloq::zavuvivivu::persistence
