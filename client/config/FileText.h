// Reading a whole text file as UTF-8, and converting text from a named
// character set to UTF-8. The configuration readers keep every text in UTF-8
// whatever the file was written in.
//
// Thread safety: both functions keep no state and may be called from any
// thread.
#ifndef VQCLIENT_CONFIG_FILETEXT_H
#define VQCLIENT_CONFIG_FILETEXT_H

#include <iosfwd>
#include <string>

namespace com::veloq {

// The whole file at path. path is in the character set pathEncoding (empty:
// the native code page). Unless raw, the content is returned as UTF-8: when
// it starts with the UTF-8 byte-order mark, the text after the mark, and
// encoding is set to "UTF-8"; otherwise the content converted from the
// character set named by encoding (which the caller sets, for example to
// "ISO-8859-1"). With raw the bytes come back unchanged.
// Throws std::runtime_error "Could not open <path> : <system error>" when the
// file cannot be opened, "Could not read <path> : <system error>" when it
// cannot be read (a directory, say), and the errors of convertStringToUTF8.
std::string readEntireFile(const std::string& path, const std::string& pathEncoding, std::string& encoding,
                           bool raw);
// The rest of in, as readEntireFile returns a file's; name (UTF-8) stands
// for path in the "Could not read" error.
std::string readEntireStream(std::istream& in, const std::string& name, std::string& encoding, bool raw);

// text, in the character set encoding (null or empty: the native code page),
// as UTF-8. "UTF-8" (exactly) returns text unchanged. Every byte is
// converted, NUL bytes included. Throws std::runtime_error "Unable to convert
// <character set> encoded string to UTF8: <text>" when the character set is
// unknown or the text is not valid in it.
std::string convertStringToUTF8(const std::string& text, const char* encoding);

}  // namespace com::veloq

#endif
