// The embedded files of the HTTP server: stylesheets, scripts, style sheets,
// images, fonts and OpenAPI documents, compiled into the library as one table
// (staticData) that is built at load time and never changes.
//
// Each member's bytes are followed by one zero byte that its length does not
// count, so a text member is also a NUL-terminated string. Members whose name
// ends in "gz" hold gzip-compressed bytes.
//
// Thread safety: read-only; any thread may read it at any time.
#ifndef VQCLIENT_HTTP_STATICDATA_H
#define VQCLIENT_HTTP_STATICDATA_H

#include <cstdint>

namespace com::veloq {

struct HTTPFileObject {
  const unsigned char* content;
  uint32_t length;
  // Relative path, such as "images/close.gif".
  const char* name;
  const char* mimeType;
};

// The member of that name; null when there is none.
const HTTPFileObject* findStaticFile(const char* name);

}  // namespace com::veloq

extern const com::veloq::HTTPFileObject staticData[];
extern const int staticDataSize;

#endif
