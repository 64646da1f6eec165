// HTTPVersion: the version of a request line, "HTTP/<digit>.<digit>", as
// both of the system's HTTP servers (the management port's and the HTTP
// transport's) read it. A text of another form is malformed (400); a
// well-formed version whose major digit is not 1 is one that neither server
// speaks (505). Each server answers with its own texts.
//
// Thread safety: pure functions.
#ifndef VQCLIENT_HTTP_HTTPVERSION_H
#define VQCLIENT_HTTP_HTTPVERSION_H

#include <string_view>

namespace com::veloq {

// Whether text is "HTTP/<digit>.<digit>".
inline bool isHTTPVersionText(std::string_view text) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return text.size() == 8 && text.substr(0, 5) == "HTTP/" && digit(text[5]) && text[6] == '.' && digit(text[7]);
}

// Whether text, a version as isHTTPVersionText accepts it, is one of HTTP/1.
inline bool isHTTP1(std::string_view text) { return text[5] == '1'; }

}  // namespace com::veloq

#endif
