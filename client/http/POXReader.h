// POXReader: parses a whole POX document held in memory into its parsed
// objects (POXNamedObject and kin) and checks management answers.
//
// The reader accepts only plain documents: a document type declaration is
// refused before anything in it is used, so no entity can be declared or
// expanded, and the parser never reaches the network. Large text nodes and
// deep documents are accepted (nesting up to 1024 elements). A property whose
// text comes in several segments (text and CDATA, text around a comment)
// reads as their concatenation.
//
// Objects obtained from a reader are borrowed and valid while it lives.
//
// Thread safety: a reader is used by one thread at a time. The XML library is
// initialised once per process (InitManagement) before readers run on several
// threads.
#ifndef VQCLIENT_HTTP_POXREADER_H
#define VQCLIENT_HTTP_POXREADER_H

#include <memory>
#include <string>

#include "http/POXNamedObject.h"
#include "http/POXReaderException.h"

namespace com::veloq {

class POXReader {
 public:
  // Parses text (NUL-terminated; the encoding of its declaration, UTF-8 when
  // it has none). Throws POXReaderException: "No body in request" for null,
  // the parser's last message, or the reader's own texts.
  explicit POXReader(const char* text);
  ~POXReader();

  POXReader(const POXReader&) = delete;
  POXReader& operator=(const POXReader&) = delete;

  const POXNamedObject* getRoot() const { return root_.get(); }

  // The root of a successful answer of kind T (POXMap or POXList).
  // A "veloq-exception" map throws E with its "message"; a root of another
  // kind throws POXReaderException "Wrong type in get"; a root not named
  // "veloq-response" throws E(wrongRootMessage). E is constructible from a
  // const char*.
  template <typename T, typename E>
  const T* checkResponse(const char* wrongRootMessage) const;

 private:
  void parse(const char* text);

  std::unique_ptr<POXNamedObject> root_;
  // The parser's last message; the error handler replaces it.
  std::string lastError_;
};

template <typename T, typename E>
const T* POXReader::checkResponse(const char* wrongRootMessage) const {
  const POXNamedObject* root = getRoot();
  if (root->getName() == "veloq-exception") {
    const auto* map = dynamic_cast<const POXMap*>(root);
    if (map == nullptr) throw POXReaderException("Expecting a \"map\" root element");
    const POXProperty* message = nullptr;
    try {
      message = map->getProperty("message", true);
    } catch (const POXReaderException&) {
      message = nullptr;
    }
    if (message == nullptr) throw E("Unable to find \"message\" property in exception response");
    throw E(message->getValue().c_str());
  }
  const auto* typed = dynamic_cast<const T*>(root);
  if (typed == nullptr) throw POXReaderException("Wrong type in get");
  if (root->getName() != "veloq-response") throw E(wrongRootMessage);
  return typed;
}

}  // namespace com::veloq

#endif
