// HTMLFormPartHandler: receives the file parts of one multipart/form-data
// body from the form reader and reads each whole into a connectivity
// buffer, under the part's name ("unnamed" without a name parameter, empty
// without a Content-Disposition header), with a description map:
// "contentType" (the first ";" token of its Content-Type, "unspecified"
// without one), "charset" (the second token as written, when present) and
// "filename" ("unnamed" without the parameter, empty without the header).
// A name seen before keeps its first part; the later part's bytes still
// count in totalFileBytes.
//
// After the form is read, the caller takes both maps (takeFormParts,
// takePartMetadata); what the handler still holds goes with it.
//
// Errors: a part stream that fails before its end throws
// com::veloq::StreamException "Serious I/O error" (bad state) or "I/O
// error"; nothing is recorded for that part.
//
// Thread safety: one handler serves one request on one thread.
#ifndef VQ_WEBGATE_HTMLFORMPARTHANDLER_H
#define VQ_WEBGATE_HTMLFORMPARTHANDLER_H

#include <Poco/Net/PartHandler.h>

#include <cstdint>
#include <istream>

#include "connectivity/data_t.h"

namespace com::tarnwell::connectivity10_11_1::plugins {

class HTMLFormPartHandler : public Poco::Net::PartHandler {
 public:
  HTMLFormPartHandler();
  void handlePart(const Poco::Net::MessageHeader& header, std::istream& stream) override;
  ~HTMLFormPartHandler() override;

  map_t takeFormParts() { return std::move(formParts); }
  map_t takePartMetadata() { return std::move(partMetadata); }
  int64_t getTotalFileBytes() const noexcept { return totalFileBytes; }

 private:
  map_t formParts;
  int64_t totalFileBytes = 0;
  const int64_t readBlockSize = 102400;
  map_t partMetadata;
  const data_t contentTypeKey;
  const data_t charsetKey;
  const data_t filenameKey;
};

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
