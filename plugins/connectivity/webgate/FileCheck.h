// checkRegularFile: a configured path must name an existing regular file
// (symbolic links followed) before the plug-in starts; the error names the
// option and the path as the caller's texts say: by error number, ENOENT
// gives missing, EACCES denied, any other failure other, each followed by
// the path; a path that is no regular file gives notFile(path). A path
// that cannot be converted to the native code page gives "Failed to
// allocate memory". All are std::runtime_error.
//
// Thread safety: no state.
#ifndef VQ_WEBGATE_FILECHECK_H
#define VQ_WEBGATE_FILECHECK_H

#include <functional>
#include <string>

namespace com::tarnwell::connectivity10_11_1::plugins {

struct FileCheckTexts {
  std::string missing;
  std::string denied;
  std::string other;
  std::function<std::string(const std::string&)> notFile;
};

void checkRegularFile(const std::string& path, const FileCheckTexts& texts);

// path (UTF-8) in the native code page; throws "Failed to allocate memory".
std::string nativePath(const std::string& path);

}  // namespace com::tarnwell::connectivity10_11_1::plugins

#endif
