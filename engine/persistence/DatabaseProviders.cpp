/*
 * Keeps the registered providers in one static list that lookup scans from the front, so of two
 * names differing only in case the earlier registration wins.
 */
#include "persistence/DatabaseProviders.h"

#include <cstring>
#include <locale>

#include "persistence/DatabaseProvider.h"

namespace com::veloq::zavuvivivu::persistence {

std::vector<DatabaseProvider*> DatabaseProviders::providers;

namespace {

bool equalIgnoringCase(const std::string& a, const char* b) {
  // Equal lengths keep b[i] inside the text in the loop below.
  if (a.size() != std::strlen(b)) return false;
  // A default-constructed locale is the current global one.
  const std::locale locale;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(a[i], locale) != std::tolower(b[i], locale)) return false;
  }
  return true;
}

}  // namespace

void DatabaseProviders::registerProvider(DatabaseProvider* provider) { providers.push_back(provider); }

DatabaseProvider* DatabaseProviders::getProvider(const std::string& name) {
  for (DatabaseProvider* provider : providers) {
    if (equalIgnoringCase(name, provider->name())) return provider;
  }
  return nullptr;
}

}  // namespace com::veloq::zavuvivivu::persistence
