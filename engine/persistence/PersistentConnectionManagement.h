// PersistentConnectionManagement: keeps the engine's reconnecting receive
// connections (the engine connects to a sending component at host:port and
// receives the events of some channels, reconnecting when the link drops)
// in the store table "+PersistentConnections", one row per (connection,
// channel) pair, and re-creates them after a restart.
//
// During recovery the engine calls recoverAllConnections, which reads the
// rows back; once connection recovery finishes it installs the one object
// of this class as the environment's connection-management callback and
// calls finishRecovery, which has the environment create each recovered
// connection again. Each re-created connection comes back through
// addConnection and keeps its row id. Pair ids start at 2 in a fresh store
// and, after recovery, continue above the largest recovered id.
//
//   PersistentConnectionManagement::recoverAllConnections();
//   environment->setConectionManagementCallback(&management);
//   PersistentConnectionManagement::finishRecovery(environment);
//
// Thread safety: addConnection and removeConnection run on the connection
// manager's threads; the id map has its own mutex, and row writes go
// through the table's lock-free lists of changes. recoverAllConnections
// and finishRecovery run on the engine's start-up path.
#ifndef VQENGINE_PERSISTENCE_PERSISTENTCONNECTIONMANAGEMENT_H
#define VQENGINE_PERSISTENCE_PERSISTENTCONNECTIONMANAGEMENT_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/IndependentObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"
#include "transport/ConnectionManagementCallback.h"

namespace com::veloq::zavuvivivu::persistence {

// One recovered (connection, channel) pair.
struct PersistentConnection {
  std::string host;
  uint32_t port;
  std::string channel;
  bool disconnectSlow;
  bool parallel;
};

class PersistentConnectionManagement : public message::ConnectionManagementCallback {
 public:
  static constexpr const char* kTableName = "+PersistentConnections";

  // Hands one stored row to the recovery (Table::recoverObjects).
  class Recoverer {
   public:
    // Throws PersistenceException naming the row when its host or channel
    // is NULL.
    void recover(const IndependentObjectHeader& header, const TypedValuesImpl<8, 1>& cells,
                 const Table<IndependentObjectHeader>& table);
  };

  ~PersistentConnectionManagement() override;

  // Writes one row per channel (a known pair keeps its id).
  void addConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                     const std::vector<std::string>& channels) override;
  // Removes the row of each channel's pair (an unknown pair: a removal of
  // id 0, which matches no row).
  void removeConnection(const std::string& host, int port, bool parallel,
                        const std::vector<std::string>& channels) override;

  // Opens the table (upgrading a store written without "+parallel") and
  // reads its rows into the recovered connections and the id map.
  static void recoverAllConnections();
  // Has environment add each recovered connection again, then forgets
  // them. An error of the environment propagates and keeps the list.
  // Environment is the engine's environment (core/ZavuvivivuEnvironment.h)
  // or a stand-in with its addReceiveConnection(host, port, disconnectSlow,
  // parallel, channel); the store layer names no class of the core.
  template <class Environment>
  static void finishRecovery(Environment* environment) {
    for (const PersistentConnection& c : recoveredConnections) {
      environment->addReceiveConnection(c.host, static_cast<int>(c.port), c.disconnectSlow, c.parallel, c.channel);
    }
    recoveredConnections.clear();
  }

  // The recovered connections not yet handed to finishRecovery.
  static const std::vector<PersistentConnection>& getRecoveredConnections() { return recoveredConnections; }
  // The table, empty before recoverAllConnections.
  static std::shared_ptr<Table<IndependentObjectHeader>> getTable() { return persistentConnectionsTable; }
  // Forgets the table, the recovered connections and every known pair (a
  // new engine life in the same process).
  static void reset();

 private:
  static std::shared_ptr<Table<IndependentObjectHeader>> persistentConnectionsTable;
  static std::vector<PersistentConnection> recoveredConnections;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
