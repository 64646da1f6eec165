// JSONFormatter: writes a management document as compact JSON.
//
// Maps become objects and lists arrays; a name is written only where JSON can
// keep it: inside an object. The root's name is dropped, as are the names of
// containers inside arrays; a named property inside an array becomes an
// object with that one member. Numbers and booleans are unquoted; NaN and the
// infinities are the strings "NaN", "-INFINITY" and "INFINITY". Strings escape
// the double quote, the backslash and the slash, write backspace, TAB, LF,
// form feed and CR as \b \t \n \f \r, and every other control byte as \u00xx,
// so that the text is always valid JSON; other bytes are copied.
//
// Failures throw JSONFormatterException; the text written so far stays.
//
// Thread safety: used by one thread at a time.
#ifndef VQCLIENT_HTTP_JSONFORMATTER_H
#define VQCLIENT_HTTP_JSONFORMATTER_H

#include <stdexcept>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "http/Formatter.h"

namespace com::veloq {

class JSONFormatterException : public std::runtime_error {
 public:
  explicit JSONFormatterException(const char* message) : std::runtime_error(message) {}
};

class JSONFormatter : public Formatter {
 public:
  JSONFormatter() = default;

  JSONFormatter(const JSONFormatter&) = delete;
  JSONFormatter& operator=(const JSONFormatter&) = delete;

  void startMap(const char* name) override;
  void endMap() override;
  void startList(const char* name) override;
  void endList() override;
  // A null name or value, or no open container, fails.
  void appendProperty(const char* name, const char* value) override;
  void appendProperty(const char* name, bool value) override;
  void appendProperty(const char* name, long value) override;
  void appendProperty(const char* name, unsigned long value) override;
  void appendProperty(const char* name, double value, int precision) override;
  bool supportsPropertyKeyInList() override { return false; }
  // The NUL-terminated text; fails while a container is open.
  const char* getString() override;

  // The separator and, inside an object, the name of a new container.
  void startContainer(const char* name);

 private:
  void startContainer(const char* name, bool list, char open);
  void endContainer(char close, const char* failure);
  // Everything of a property but its value: checks, separator, name; then
  // the value (quoted when quoted) and the closing of a named array item.
  void property(const char* name, const char* value, size_t length, bool quoted);
  void writeQuoted(const char* text, size_t length);

  StringBuffer out_;
  // One entry per open container, innermost last: true for an array.
  std::vector<bool> open_;
  bool noComma_ = true;
};

}  // namespace com::veloq

#endif
