// shownBytes: a peer's bytes as a log or console line can hold them. Every
// control byte (below 0x20, and 0x7f) and every byte past ASCII becomes
// \xNN (two lower-case hex digits); the others stand for themselves. Used
// wherever the server or a tool quotes what a program of another protocol
// sent, so that its bytes never reach the line raw.
//
//   shownBytes(std::string("\0\x01\xfe\xffGREET", 9)) == "\\x00\\x01\\xfe\\xffGREET"
//
// Thread safety: stateless; callable from any thread.
#ifndef VQCLIENT_NET_SHOWNBYTES_H
#define VQCLIENT_NET_SHOWNBYTES_H

#include <string>
#include <string_view>

namespace com::veloq {

std::string shownBytes(std::string_view bytes);

}  // namespace com::veloq

#endif
