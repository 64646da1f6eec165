/*
 * Sends a whole body from memory or from a file, with its length known beforehand. Length, type
 * and transfer coding are set before send(), which writes the head; fields set later would not go
 * out.
 */
#include "WebgateResponse.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/FileStream.h>
#include <Poco/StreamCopier.h>

namespace com::tarnwell::connectivity10_11_1::plugins {

void WebgateResponse::sendBuffer(const void* buffer, std::size_t length) {
  setContentLength64(static_cast<Poco::Int64>(length));
  setChunkedTransferEncoding(false);
  std::ostream& body = send();
  if (!toHead) body.write(static_cast<const char*>(buffer), static_cast<std::streamsize>(length));
  body.flush();
}

void WebgateResponse::sendFile(const std::string& path, const std::string& mediaType) {
  Poco::File file(path);
  Poco::FileInputStream input(path, std::ios::in | std::ios::binary);
  // Checked before send(), so that a file that cannot be opened leaves the response unsent and the
  // caller free to answer with an error.
  if (!input.good()) throw Poco::OpenFileException(path);
  set("Last-Modified", Poco::DateTimeFormatter::format(file.getLastModified(), Poco::DateTimeFormat::HTTP_FORMAT));
  setContentLength64(static_cast<Poco::Int64>(file.getSize()));
  setContentType(mediaType);
  setChunkedTransferEncoding(false);
  std::ostream& body = send();
  if (!toHead) Poco::StreamCopier::copyStream(input, body);
  body.flush();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
