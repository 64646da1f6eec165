// Formatter: the writer of a management document, a tree of maps (named
// children), lists (ordered children) and properties (named text values).
//
// Handlers write one tree through this interface; the response picks the
// rendering (POXFormatter for XML, JSONFormatter for JSON) from what the
// client accepts. Every writing operation throws the implementation's
// exception on failure.
//
// Thread safety: a formatter is used by one thread at a time.
#ifndef VQCLIENT_HTTP_FORMATTER_H
#define VQCLIENT_HTTP_FORMATTER_H

namespace com::veloq {

class Formatter {
 public:
  virtual ~Formatter() = default;

  virtual void startMap(const char* name) = 0;
  virtual void endMap() = 0;
  virtual void startList(const char* name) = 0;
  virtual void endList() = 0;
  virtual void appendProperty(const char* name, const char* value) = 0;
  virtual void appendProperty(const char* name, bool value) = 0;
  virtual void appendProperty(const char* name, long value) = 0;
  virtual void appendProperty(const char* name, unsigned long value) = 0;
  // value with precision decimals, fixed notation.
  virtual void appendProperty(const char* name, double value, int precision) = 0;
  // Whether a property written inside a list keeps its name. A writer that
  // names list items only where the name survives asks this first.
  virtual bool supportsPropertyKeyInList() = 0;
  // The text written so far, owned by the formatter and valid until the next
  // write or its destruction.
  virtual const char* getString() = 0;
};

}  // namespace com::veloq

#endif
