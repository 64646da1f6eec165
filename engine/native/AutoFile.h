// auto_file and tmpfile: the files of one native compilation (object files,
// the symbol-table object, the linked library), open as stdio streams that
// close themselves.
//
// tmpfile() makes either an anonymous file (no name in any directory; it
// vanishes when closed) or a named file "<prefix><last 50 characters of
// name>.XXXXXX". A named file goes into the given directory (the checked
// compiled-code cache directory) or, without one, into a private folder of
// this process (mode 0700, made once by mkdtemp under $VELOQ_WORK, else
// $TMPDIR, else the current directory, each resolved to an absolute path
// when first used), so no other user can place or swap
// a file that the engine later links or loads. When a file cannot be made
// there, tmpfile fails; it never falls back to another directory.
//
// A private folder is held, while its process lives, by an exclusive flock
// on the folder that the process keeps open. Before this process makes its
// first folder under a base directory, it removes the stale ones there:
// folders named "vqnative." and six characters, of the same owner, that no
// live process holds (with the files left in them), unless
// VQ_CREATE_LLVM_TMP_FILES is set. removePrivateFolders removes this
// process's folders when empty, for a clean end (the server ends without
// running static destructors).
//
// Every descriptor is close-on-exec; children that should see one get it
// explicitly (call_subprocess::passDescriptors).
//
// With VQ_CREATE_LLVM_TMP_FILES set, anonymous requests get named files
// too, which stay on disk after they are closed (for looking at them).
//
// Thread safety: an auto_file is used by one thread at a time; tmpfile may be
// called from any thread.
#ifndef VQENGINE_NATIVE_AUTOFILE_H
#define VQENGINE_NATIVE_AUTOFILE_H

#include <cstdio>
#include <string>

namespace com::veloq {

class auto_file {
 public:
  auto_file() = default;
  auto_file(FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
  ~auto_file() { close(); }
  auto_file(auto_file&& other) noexcept;
  auto_file& operator=(auto_file&& other) noexcept;
  auto_file(const auto_file&) = delete;
  auto_file& operator=(const auto_file&) = delete;

  // Closes the stream (never removes a named file).
  void close();
  // Writes bytes at the file's descriptor, whole: 0 when they were all
  // written, else the system's error of the write that failed (ENOSPC,
  // EIO, EFBIG, ...), with what was written before it left as it is.
  int writeAll(const std::string& bytes) const;

  FILE* get() const { return file_; }
  // The descriptor of the stream; -1 when none is open.
  int fd() const;
  // Empty for an anonymous file.
  const std::string& path() const { return path_; }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
  std::string path_;
};

// Makes a file for reading and writing (see above). Throws
// std::runtime_error "Could not create temporary file: <path>: <the
// system's reason>" (or "Could not create temporary folder: <path>: <the
// system's reason>" for the private folder).
auto_file tmpfile(const std::string& prefix, const std::string& name, const std::string& directory,
                  bool anonymous);

// Removes this process's private folders that are empty and gives up their
// hold; a later named file gets a new folder. Thread safe; never fails.
void removePrivateFolders() noexcept;

}  // namespace com::veloq

#endif
