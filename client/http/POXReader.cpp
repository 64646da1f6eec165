// The POX reader over libxml2's text reader.
#include "http/POXReader.h"

#include <libxml/xmlreader.h>

#include <climits>
#include <cstring>
#include <vector>

namespace com::veloq {

namespace {

constexpr const char* kDoctypeRefused = "Document type declarations are not accepted";
// Deepest nesting accepted: far beyond any management document, and shallow
// enough that deleting the parsed tree (which recurses) fits a pool thread's
// stack whatever a client sends.
constexpr size_t kMaxDepth = 1024;

// The parser's messages: the last one wins.
void keepMessage(void* arg, const char* message, xmlParserSeverities, xmlTextReaderLocatorPtr) {
  if (message != nullptr) *static_cast<std::string*>(arg) = message;
}

// Whether the prolog (before the root element) holds a document type
// declaration. Checked before the parser sees the text, so that not even the
// declaration's own entities are parsed.
bool prologHasDoctype(const char* p) {
  if (strncmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (strncmp(p, "<?", 2) == 0) {
      p = strstr(p + 2, "?>");
    } else if (strncmp(p, "<!--", 4) == 0) {
      p = strstr(p + 4, "-->");
    } else {
      return strncmp(p, "<!DOCTYPE", 9) == 0;
    }
    if (p == nullptr) return false;
    p += 2;
  }
}

struct ReaderCloser {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

// One element being read, with its object.
struct Open {
  enum Kind { kProp, kList, kMap } kind;
  std::unique_ptr<POXNamedObject> object;
};

class Parse {
 public:
  Parse(xmlTextReaderPtr reader, const std::string& lastError) : reader_(reader), lastError_(lastError) {}

  std::unique_ptr<POXNamedObject> root() {
    int result;
    while ((result = xmlTextReaderRead(reader_)) == 1) {
      int type = xmlTextReaderNodeType(reader_);
      if (type == XML_READER_TYPE_DOCUMENT_TYPE) throw POXReaderException(kDoctypeRefused);
      if (type == XML_READER_TYPE_ELEMENT) break;
    }
    if (result != 1) fail(result);
    std::unique_ptr<POXNamedObject> done = startElement();
    while (done == nullptr) {
      result = xmlTextReaderRead(reader_);
      if (result != 1) fail(result);
      switch (xmlTextReaderNodeType(reader_)) {
        case XML_READER_TYPE_ELEMENT:
          if (open_.back().kind == Open::kProp) throw POXReaderException("props are not permitted sub-elements");
          done = startElement();
          break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
          if (open_.back().kind == Open::kProp) {
            const xmlChar* text = xmlTextReaderConstValue(reader_);
            if (text != nullptr) {
              auto* property = static_cast<POXProperty*>(open_.back().object.get());
              property->appendValue(reinterpret_cast<const char*>(text), strlen(reinterpret_cast<const char*>(text)));
            }
          }
          break;
        case XML_READER_TYPE_DOCUMENT_TYPE:
          throw POXReaderException(kDoctypeRefused);
        case XML_READER_TYPE_END_ELEMENT:
          done = close();
          break;
        default:  // white space, comments, processing instructions
          break;
      }
    }
    return done;
  }

 private:
  // Opens the element at the reader. An empty element is complete at once:
  // returns the root when it was the root, else null.
  std::unique_ptr<POXNamedObject> startElement() {
    const char* tag = reinterpret_cast<const char*>(xmlTextReaderConstName(reader_));
    if (tag == nullptr) throw POXReaderException("Unable to get element name");
    Open element;
    const char* missingName;
    if (strcmp(tag, "prop") == 0) {
      element.kind = Open::kProp;
      missingName = "props are required to have a name";
    } else if (strcmp(tag, "list") == 0) {
      element.kind = Open::kList;
      missingName = "lists are required to have a name";
    } else if (strcmp(tag, "map") == 0) {
      element.kind = Open::kMap;
      missingName = "maps are required to have a name";
    } else {
      throw POXReaderException(std::string("Unknown element type: ") + tag);
    }
    xmlChar* name = xmlTextReaderGetAttribute(reader_, reinterpret_cast<const xmlChar*>("name"));
    if (name == nullptr) throw POXReaderException(missingName);
    const char* text = reinterpret_cast<const char*>(name);
    try {
      if (element.kind == Open::kProp) {
        element.object = std::make_unique<POXProperty>(text, "");
      } else if (element.kind == Open::kList) {
        element.object = std::make_unique<POXList>(text);
      } else {
        element.object = std::make_unique<POXMap>(text);
      }
    } catch (...) {
      xmlFree(name);
      throw;
    }
    xmlFree(name);
    if (open_.size() >= kMaxDepth) throw POXReaderException("Document nested too deeply");
    bool empty = xmlTextReaderIsEmptyElement(reader_) == 1;
    open_.push_back(std::move(element));
    return empty ? close() : nullptr;
  }

  // Ends the innermost element: hands it to its parent, or returns it when it
  // is the root.
  std::unique_ptr<POXNamedObject> close() {
    Open element = std::move(open_.back());
    open_.pop_back();
    if (open_.empty()) return std::move(element.object);
    Open& parent = open_.back();
    if (parent.kind == Open::kMap) {
      static_cast<POXMap*>(parent.object.get())->insertChild(element.object.release());
    } else {
      static_cast<POXList*>(parent.object.get())->appendChild(element.object.release());
    }
    return nullptr;
  }

  [[noreturn]] void fail(int result) {
    if (!lastError_.empty()) throw POXReaderException(lastError_);
    throw POXReaderException(result == 0 ? "Unexpected end of message" : "Unknown error");
  }

  xmlTextReaderPtr reader_;
  const std::string& lastError_;
  std::vector<Open> open_;
};

}  // namespace

POXReader::POXReader(const char* text) { parse(text); }

POXReader::~POXReader() = default;

void POXReader::parse(const char* text) {
  if (text == nullptr) throw POXReaderException("No body in request");
  if (prologHasDoctype(text)) throw POXReaderException(kDoctypeRefused);
  size_t length = strlen(text);
  if (length > INT_MAX) throw POXReaderException("Document too large");
  // HUGE lifts the limits on text size and depth for large answers; it is
  // safe only because no document type declaration, hence no entity, is
  // ever accepted.
  std::unique_ptr<xmlTextReader, ReaderCloser> reader(
      xmlReaderForMemory(text, static_cast<int>(length), nullptr, nullptr, XML_PARSE_HUGE | XML_PARSE_NONET));
  if (reader == nullptr) throw POXReaderException("Error creating XML reader");
  xmlTextReaderSetErrorHandler(reader.get(), keepMessage, &lastError_);
  root_ = Parse(reader.get(), lastError_).root();
}

}  // namespace com::veloq
