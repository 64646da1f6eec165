/*
 * Turns each file part of a form into two entries under one name, its bytes and its description.
 * The stream is read before either entry is stored, so a failed read leaves both maps and the byte
 * total as they were.
 */
#include "HTMLFormPartHandler.h"

#include <Poco/Net/MessageHeader.h>
#include <Poco/Net/NameValueCollection.h>
#include <Poco/StringTokenizer.h>

#include <vector>

#include "BodyStreams.h"
#include "MapInsert.h"
#include "StreamException.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

HTMLFormPartHandler::HTMLFormPartHandler()
    : contentTypeKey("contentType"), charsetKey("charset"), filenameKey("filename") {}

HTMLFormPartHandler::~HTMLFormPartHandler() = default;

void HTMLFormPartHandler::handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) {
  map_t description;
  Poco::StringTokenizer tokens(header.get("Content-Type", "unspecified"), ";", Poco::StringTokenizer::TOK_TRIM);
  // For "text/plain; charset=utf-8" the tokens are "text/plain" and "charset=utf-8", the
  // parameter's name included.
  if (tokens.count() > 0) insertNew(description, contentTypeKey.copy(), data_t(tokens[0]));
  if (tokens.count() > 1) insertNew(description, charsetKey.copy(), data_t(tokens[1]));

  std::string name;
  std::string fileName;
  if (header.has("Content-Disposition")) {
    std::string disposition;
    Poco::Net::NameValueCollection parameters;
    Poco::Net::MessageHeader::splitParameters(header.get("Content-Disposition"), disposition, parameters);
    name = parameters.get("name", "unnamed");
    fileName = parameters.get("filename", "unnamed");
  }
  insertNew(description, filenameKey.copy(), data_t(fileName));

  std::vector<unsigned char> bytes;
  // A stream already at its end is an empty part, recorded with no bytes; one that failed without
  // reaching it throws.
  if (stream.good())
    readWhole(stream, static_cast<size_t>(readBlockSize), bytes);
  else if (!stream.eof())
    throw com::veloq::StreamException(stream.bad() ? "Serious I/O error" : "I/O error");

  insertNew(formParts, data_t(name), data_t(buffer_t(bytes.data(), bytes.size())));
  totalFileBytes += static_cast<int64_t>(bytes.size());
  // Both maps keep the first entry of a name, so bytes and description stay those of the same
  // part.
  insertNew(partMetadata, data_t(name), data_t(std::move(description)));
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
