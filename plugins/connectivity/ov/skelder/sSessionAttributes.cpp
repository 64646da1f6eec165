#include "sSessionAttributes.h"

#include <charconv>

#include "sExceptions.h"

namespace com::vontix::skelder::client {
namespace {

std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

sSessionAttributes::Realm parseRealm(const std::string& name) {
  sSessionAttributes::Realm realm{name, false, "", 0};
  std::string rest;
  if (name.rfind("tcp://", 0) == 0) {
    rest = name.substr(6);
  } else if (name.rfind("tcps://", 0) == 0) {
    realm.secure = true;
    rest = name.substr(7);
  } else {
    throw sIllegalArgumentException("Realm name " + name + " must begin with tcp:// or tcps://");
  }
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) throw sIllegalArgumentException("Realm name " + name + " has no host:port");
  realm.host = rest.substr(0, colon);
  if (realm.host.size() > 2 && realm.host.front() == '[' && realm.host.back() == ']') {
    realm.host = realm.host.substr(1, realm.host.size() - 2);
  }
  std::string port = rest.substr(colon + 1);
  unsigned value = 0;
  auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
    throw sIllegalArgumentException("Realm name " + name + " has an invalid port");
  }
  realm.port = static_cast<uint16_t>(value);
  return realm;
}

}  // namespace

sSessionAttributes::sSessionAttributes(const std::string& realmNames, long mode) : realmNames_(realmNames) {
  if (mode != 2 && mode != -2) throw sIllegalArgumentException("Unknown session mode " + std::to_string(mode));
  size_t start = 0;
  while (start <= realmNames.size()) {
    size_t comma = realmNames.find(',', start);
    if (comma == std::string::npos) comma = realmNames.size();
    std::string name = trimmed(realmNames.substr(start, comma - start));
    if (!name.empty()) realms_.push_back(parseRealm(name));
    start = comma + 1;
  }
  if (realms_.empty()) throw sIllegalArgumentException("No realm name given");
}

}  // namespace com::vontix::skelder::client
