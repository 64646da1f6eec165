// DatabaseProviders: the registry of database providers, by name.
//
// The engine core registers its one provider (SQLiteProvider) while it
// initialises, just before the persistence front is initialised; the front
// then asks for the provider its configuration names. Registered providers
// live for the whole process and are not owned by the registry.
//
// Thread safety: registration and lookup happen on the main thread during
// start-up (tests: on the test's main thread).
#ifndef VQENGINE_PERSISTENCE_DATABASEPROVIDERS_H
#define VQENGINE_PERSISTENCE_DATABASEPROVIDERS_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::persistence {

class DatabaseProvider;

class DatabaseProviders {
 public:
  // Appends provider to the registry.
  static void registerProvider(DatabaseProvider* provider);
  // The first registered provider whose name equals name ignoring letter
  // case; null when none does.
  static DatabaseProvider* getProvider(const std::string& name);

 private:
  static std::vector<DatabaseProvider*> providers;
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
