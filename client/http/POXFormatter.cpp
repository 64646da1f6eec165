// The POX writer over libxml2's text writer.
#include "http/POXFormatter.h"

#include <libxml/xmlwriter.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace com::veloq {

namespace {

// Changes only the pointer type: nothing is copied, and the bytes go on as the UTF-8 that libxml2
// expects.
const xmlChar* x(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

// The text writer's calls return a byte count, which may be 0, or -1 on error, so only a negative
// result counts as a failure.
void check(int result, const char* failure) {
  if (result < 0) throw POXFormatterException(failure);
}

// Whether the byte is a control character that XML 1.0 cannot carry (TAB,
// LF and CR can).
bool isBadControl(unsigned char c) { return (c >= 0x01 && c <= 0x1F && c != '\t' && c != '\n' && c != '\r') || c == 0x7F; }

// Whether p starts a UTF-8 C1 control character other than U+0085.
bool isC1Pair(const unsigned char* p) { return p[0] == 0xC2 && p[1] >= 0x80 && p[1] <= 0x9F && p[1] != 0x85; }

std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Prints twice: the first vsnprintf only measures, the second fills a string of that size. The
// value 2.5 with precision 2 measures 4 and gives "2.50"; a negative measure gives an empty text.
std::string printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring call uses up args, so the copy for the second call must be taken before it.
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The one byte beyond size() is the string's own terminator, which vsnprintf overwrites with
  // another NUL.
  vsnprintf(text.data(), text.size() + 1, format, again);
  va_end(again);
  return text;
}

std::string fixed(double value, int precision) { return printed("%.*f", precision, value); }

}  // namespace

// A constructor that throws never reaches the destructor, so every failure path here frees by hand
// what has been created so far.
POXFormatter::POXFormatter(const std::string& stylesheet) {
  buffer_ = xmlBufferCreate();
  if (buffer_ == nullptr) throw POXFormatterException("Error creating XML buffer");
  writer_ = xmlNewTextWriterMemory(buffer_, 0);
  if (writer_ == nullptr) {
    xmlBufferFree(buffer_);
    throw POXFormatterException("Error creating XML writer");
  }
  try {
    check(xmlTextWriterStartDocument(writer_, nullptr, nullptr, nullptr), "Error at xmlTextWriterStartDocument");
    std::string instruction = "type=\"text/xsl\" href=\"/resources/" + stylesheet + "\"";
    check(xmlTextWriterWritePI(writer_, x("xml-stylesheet"), x(instruction.c_str())), "Error at xmlTextWriterWritePI");
  } catch (...) {
    xmlFreeTextWriter(writer_);
    xmlBufferFree(buffer_);
    throw;
  }
}

POXFormatter::~POXFormatter() {
  // The writer goes first: freeing it flushes its pending output into the buffer, which must still
  // exist then.
  xmlFreeTextWriter(writer_);
  xmlBufferFree(buffer_);
}

void POXFormatter::startMap(const char* name) {
  const char* failure = "XML writer error in startMap";
  check(xmlTextWriterStartElement(writer_, x("map")), failure);
  // The writer takes attributes only while the start tag is open, so the name has to come before
  // any child or text.
  check(xmlTextWriterWriteAttribute(writer_, x("name"), x(name)), failure);
}

void POXFormatter::endMap() { check(xmlTextWriterEndElement(writer_), "XML writer error in endMap"); }

void POXFormatter::startList(const char* name) {
  const char* failure = "XML writer error in startList";
  check(xmlTextWriterStartElement(writer_, x("list")), failure);
  check(xmlTextWriterWriteAttribute(writer_, x("name"), x(name)), failure);
}

void POXFormatter::endList() { check(xmlTextWriterEndElement(writer_), "XML writer error in endList"); }

void POXFormatter::appendProperty(const char* name, const char* value) { writeProperty(name, value); }

void POXFormatter::appendProperty(const char* name, bool value) { writeProperty(name, value ? "true" : "false"); }

// The temporary string lives until the end of the full expression, so the pointer stays valid for
// the whole call; the other numeric forms rely on the same.
void POXFormatter::appendProperty(const char* name, long value) { writeProperty(name, printed("%ld", value).c_str()); }

void POXFormatter::appendProperty(const char* name, unsigned long value) {
  writeProperty(name, printed("%lu", value).c_str());
}

void POXFormatter::appendProperty(const char* name, double value, int precision) {
  writeProperty(name, fixed(value, precision).c_str());
}

const char* POXFormatter::getString() {
  // The writer holds output back, so without the flush the buffer could lack the latest elements.
  // The pointer returned is the buffer's own storage: a later write may move it, and the
  // destructor frees it.
  xmlTextWriterFlush(writer_);
  return reinterpret_cast<const char*>(xmlBufferContent(buffer_));
}

void POXFormatter::startElement(const char* tag) {
  check(xmlTextWriterStartElement(writer_, x(tag)), "XML writer error in startElement");
}

void POXFormatter::endElement() { check(xmlTextWriterEndElement(writer_), "XML writer error in endElement"); }

void POXFormatter::appendElement(const char* tag, const char* text) { writeElement(tag, text, false); }

void POXFormatter::appendElement(const char* tag, long value) { writeElement(tag, printed("%ld", value).c_str(), false); }

void POXFormatter::appendElement(const char* tag, unsigned long value) {
  writeElement(tag, printed("%lu", value).c_str(), false);
}

void POXFormatter::appendElement(const char* tag, double value, int precision) {
  writeElement(tag, fixed(value, precision).c_str(), true);
}

void POXFormatter::appendString(const char* text) { writeString(text, "XML writer error in appendString"); }

void POXFormatter::writeProperty(const char* name, const char* text) {
  const char* failure = "XML writer error in appendProperty";
  check(xmlTextWriterStartElement(writer_, x("prop")), failure);
  check(xmlTextWriterWriteAttribute(writer_, x("name"), x(name)), failure);
  writeString(text, failure);
  check(xmlTextWriterEndElement(writer_), failure);
}

void POXFormatter::writeElement(const char* tag, const char* text, bool nameAttribute) {
  const char* failure = "XML writer error in appendElement";
  check(xmlTextWriterStartElement(writer_, x(tag)), failure);
  if (nameAttribute) check(xmlTextWriterWriteAttribute(writer_, x("name"), x(tag)), failure);
  writeString(text, failure);
  check(xmlTextWriterEndElement(writer_), failure);
}

// Looks first for a byte that needs replacing. Text without one goes to the writer as it is;
// otherwise a copy is built. Markup characters such as < and & are left to
// xmlTextWriterWriteString, which escapes them.
void POXFormatter::writeString(const char* text, const char* failure) {
  // Nothing to write keeps an element without content an empty-element tag.
  if (text == nullptr || *text == '\0') return;
  // Unsigned bytes are needed for the comparisons with 0x80 and above, which a signed char would
  // fail.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* p = bytes;
  while (*p != 0 && !isBadControl(*p) && !isC1Pair(p)) ++p;
  if (*p == 0) {
    check(xmlTextWriterWriteString(writer_, bytes), failure);
    return;
  }
  static const char kHex[] = "0123456789abcdef";
  // The part already scanned holds nothing to replace and is copied in one go.
  std::string escaped(text, static_cast<size_t>(p - bytes));
  while (*p != 0) {
    unsigned char code;
    if (isBadControl(*p)) {
      code = *p++;
    } else if (isC1Pair(p)) {
      // The second byte of the pair equals the character's code, so C2 9F becomes "%9f", while the
      // single byte 01 becomes "%01".
      code = p[1];
      p += 2;
    } else {
      escaped += static_cast<char>(*p++);
      continue;
    }
    escaped += '%';
    escaped += kHex[code >> 4];
    escaped += kHex[code & 0xF];
  }
  check(xmlTextWriterWriteString(writer_, x(escaped.c_str())), failure);
}

}  // namespace com::veloq
