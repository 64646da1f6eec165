// fileBaseName: a source file's name without its directories, as log
// prefixes show it: the text after the last '/' or '\' (whichever comes
// later), or the whole text when it has neither.
//
// Thread safety: a pure function.
#ifndef VQENGINE_RUNTIME_FILEBASENAME_H
#define VQENGINE_RUNTIME_FILEBASENAME_H

#include <cstring>
#include <string>

namespace com::veloq::zavuvivivu {

// Points into path's characters.
inline const char* fileBaseName(const std::string& path) {
  const char* text = path.c_str();
  const char* slash = std::strrchr(text, '/');
  const char* backslash = std::strrchr(text, '\\');
  const char* last = slash > backslash ? slash : backslash;
  return last != nullptr ? last + 1 : text;
}

}  // namespace com::veloq::zavuvivivu

#endif
