// DatabaseProvider: a kind of persistence database, chosen by name from the
// persistence configuration; it makes the database interfaces.
//
// Thread safety: registered providers are immutable and live for the whole
// process.
#ifndef VQENGINE_PERSISTENCE_DATABASEPROVIDER_H
#define VQENGINE_PERSISTENCE_DATABASEPROVIDER_H

namespace com::veloq::zavuvivivu::persistence {

class DatabaseInterface;

class DatabaseProvider {
 public:
  DatabaseProvider() = default;
  virtual ~DatabaseProvider();
  DatabaseProvider(const DatabaseProvider&) = delete;
  DatabaseProvider& operator=(const DatabaseProvider&) = delete;

  // The name the configuration chooses it by (compared ignoring case).
  virtual const char* name() const = 0;
  // A new, not yet initialised database interface, owned by the caller.
  virtual DatabaseInterface* createInterface() = 0;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
