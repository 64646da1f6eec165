// POXFormatter: writes a management document as plain XML (POX) over
// libxml2's text writer.
//
// The text opens with the XML declaration, a line feed and the
// "xml-stylesheet" instruction pointing at /resources/<stylesheet>, so that a
// browser renders the answer as a page; no indentation follows. Maps, lists
// and properties are the elements map, list and prop, each with its name
// attribute; appendString first replaces the control characters XML 1.0
// cannot carry by "%" and two hexadecimal digits (TAB, LF, CR and U+0085
// stay). One formatter writes one document.
//
// Thread safety: used by one thread at a time.
#ifndef VQCLIENT_HTTP_POXFORMATTER_H
#define VQCLIENT_HTTP_POXFORMATTER_H

#include <stdexcept>
#include <string>

#include "http/Formatter.h"

struct _xmlBuffer;
struct _xmlTextWriter;

namespace com::veloq {

class POXFormatterException : public std::runtime_error {
 public:
  explicit POXFormatterException(const char* message) : std::runtime_error(message) {}
};

class POXFormatter : public Formatter {
 public:
  // Starts the document with the stylesheet instruction; responses use
  // "transform.xslt".
  explicit POXFormatter(const std::string& stylesheet);
  ~POXFormatter() override;

  POXFormatter(const POXFormatter&) = delete;
  POXFormatter& operator=(const POXFormatter&) = delete;

  void startMap(const char* name) override;
  void endMap() override;
  void startList(const char* name) override;
  void endList() override;
  // A null value writes an empty prop.
  void appendProperty(const char* name, const char* value) override;
  void appendProperty(const char* name, bool value) override;
  void appendProperty(const char* name, long value) override;
  void appendProperty(const char* name, unsigned long value) override;
  void appendProperty(const char* name, double value, int precision) override;
  bool supportsPropertyKeyInList() override { return true; }
  // The whole text so far; open elements stay open.
  const char* getString() override;

  // Plain elements, for documents that are not maps, lists and props.
  void startElement(const char* tag);
  void endElement();
  void appendElement(const char* tag, const char* text);
  void appendElement(const char* tag, long value);
  void appendElement(const char* tag, unsigned long value);
  // This form also writes a name attribute equal to tag.
  void appendElement(const char* tag, double value, int precision);
  // text, escaped, into the open element; null writes nothing.
  void appendString(const char* text);

 private:
  // Writes a prop named name holding text (null: no content).
  void writeProperty(const char* name, const char* text);
  void writeElement(const char* tag, const char* text, bool nameAttribute);
  // appendString with the failure text of the calling operation.
  void writeString(const char* text, const char* failure);

  _xmlBuffer* buffer_ = nullptr;
  _xmlTextWriter* writer_ = nullptr;
};

}  // namespace com::veloq

#endif
