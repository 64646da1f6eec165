// The text forms of messages and buffers, for log lines only (never parsed
// back).
//
// to_string(message): "Message<metadata=" + the metadata's text + ",
// payload=" + the payload's text + ">". The metadata is written with its
// secrets masked (connectivity/LoggableText.h: the values of entries such
// as "authorization" or "cookies" read "****"). A payload text longer than 200
// characters keeps its first 196 and " ..."; then its line feeds and
// carriage returns are written as \n and \r, so the line stays one line.
//
// bufferToString(buffer): a dump of 16 bytes a line: the offset in at
// least four hexadecimal digits, ":   ", each byte in two hexadecimal
// digits and a blank, blanks that line a short last line up, and each byte
// as itself (0x20 to 0x7F) or ".", then a line feed. An empty buffer gives
// the empty text.
//
// Thread safety: read the value only; it must not change meanwhile.
#ifndef VQ_CONNECTIVITY_SDK_MESSAGETEXT_H
#define VQ_CONNECTIVITY_SDK_MESSAGETEXT_H

#include <string>

#include "connectivity/Message.h"

namespace com::tarnwell::connectivity10_11_1 {

std::string to_string(const Message& message);
std::string bufferToString(const buffer_t& buffer);

}  // namespace com::tarnwell::connectivity10_11_1

#endif
