// identifier: reserved-name marking and quoting.
#include "sqlite/Identifier.h"

#include <sqlite3.h>
#include <strings.h>

#include <cstring>
#include <string_view>

namespace com::veloq::SQLite {

namespace {

bool isReserved(std::string_view name) {
  static const char* const kReserved[] = {"_ROWID_", "MAIN", "OID", "ROWID", "TEMP"};
  // A leading '*' is marked too, which keeps names apart: Main becomes *Main, while a table
  // already called *Main becomes **Main.
  if (!name.empty() && name[0] == '*') return true;
  if (name.size() >= 6 && strncasecmp(name.data(), "SQLITE", 6) == 0) return true;
  for (const char* reserved : kReserved) {
    // Without the length test, "ro" would match ROWID and an empty name would match every entry.
    if (name.size() == strlen(reserved) && strncasecmp(name.data(), reserved, name.size()) == 0) return true;
  }
  return false;
}

bool isPlainIdentifier(const std::string& name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  // A keyword such as order passes the character test but still needs quotes.
  return !sqlite3_keyword_check(name.data(), static_cast<int>(name.size()));
}

}  // namespace

std::string identifier(const char* name, bool quote) {
  std::string_view text = name != nullptr ? name : "";
  std::string marked = isReserved(text) ? "*" : "";
  marked.append(text);
  // Marking comes first, so rowid is tested as *rowid, fails on the '*' and is quoted even when
  // quote is false.
  if (!quote && isPlainIdentifier(marked)) return marked;
  std::string quoted = "\"";
  for (char c : marked) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace com::veloq::SQLite
