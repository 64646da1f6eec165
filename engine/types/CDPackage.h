// CDPackage: one VIZ package, a file that carries several sources to inject
// together (ROZ sources, Java applications, event definitions).
//
// File format: the 8 ASCII bytes "VeloqVIZ", the version bytes 0x31 0x00,
// then the members back to back up to the end of the file. Each member is a
// zlib stream stored with every byte complemented; inflated it holds the
// member's name, a 0 byte, its type ("VUZEZEZOVUVER", "ZIVO" or "EVENT"),
// a 0 byte and its content.
//
// Every package registers itself under a uid of its own (1, 2, ... per
// process, continuing after the highest recovered uid) and unregisters when
// its last counted reference goes. Once recoverAll has opened the package
// table "+VIZContents", a package with a member other than "EVENT" keeps
// its file's bytes there (key "+uid", "+filename", "+contents") from its
// construction to its destruction, so that recovery can rebuild it.
//
// Errors: a damaged file throws ZavuvivivuException of type
// "OtherInternalException" ("Not a VIZ file", "Wrong version",
// "VIZ is corrupt (-1)", "VIZ is corrupt (-3)", "VIZ is too large",
// "VIZ contains an unknown file type \"...\""), and no package remains.
//
// Thread safety: the registry (packages, highest uid) is guarded by the
// mutex "CDPackage"; the reference count is atomic, and the release of the
// last reference takes the mutex. A package's members are immutable once
// constructed. getCDPackage takes no lock (see there).
#ifndef VQENGINE_TYPES_CDPACKAGE_H
#define VQENGINE_TYPES_CDPACKAGE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/IntrusivePtr.h"
#include "runtime/UidHeader.h"

namespace com::veloq::zavuvivivu {

class CDPackage {
 public:
  using Ref = IntrusivePtr<CDPackage>;

  // The most bytes all members of one package may inflate to together; a
  // package beyond it fails with "VIZ is too large".
  static constexpr size_t kMaxInflatedSize = size_t{256} << 20;

  // One member of a package.
  struct File {
    std::string name;
    std::string type;
    // The inflated member followed by a 0 byte. A member that ends right
    // after its type gets a second 0 byte, so its content is always a
    // 0-terminated (possibly empty) run inside this vector.
    std::vector<unsigned char> contents;

    // The member's content: it starts after the name, the type and their
    // two 0 bytes, and is followed by a 0 byte.
    const unsigned char* content() const { return contents.data() + name.size() + type.size() + 2; }
    // The number of content bytes, the final 0 byte left out.
    size_t contentLength() const { return contents.size() - name.size() - type.size() - 3; }
  };

  // Reads the package and registers it under the next uid. Throws
  // ZavuvivivuException when bytes are not a valid package.
  CDPackage(const std::string& name, const unsigned char* bytes, unsigned int length);
  // Rebuilds a stored package during recovery; it starts with no
  // references. Throws ZavuvivivuException for a damaged stored file.
  CDPackage(const persistence::CDPackageUIDHeader& key, const persistence::TypedValuesImpl<8, 1>& row);
  ~CDPackage();

  CDPackage(const CDPackage&) = delete;
  CDPackage& operator=(const CDPackage&) = delete;

  // --- counted references (IntrusivePtr's policy) ---
  void incrRefCount(const char* label);
  // The release of the last reference destroys (and unregisters) the package.
  void decrRefCount(const char* label);

  const std::vector<std::unique_ptr<File>>& getFiles() const { return files_; }
  const std::string& getName() const { return name_; }
  // Lower-case hexadecimal MD5 of the whole package file.
  const std::string& getHash() const { return hash_; }
  uint32_t getUid() const { return uid_; }

  // A new counted reference to the live package with that uid, or null.
  // Takes no lock: it is used during recovery, before injections start.
  static Ref getCDPackage(uint32_t uid);
  // The highest uid given so far (under the lock).
  static uint32_t getHighestUid();

  // Opens the package table through the persistence store (recovery step
  // "CDPs") and rebuilds every stored package. Called once, at the start of
  // recovery, when persistence is enabled. A damaged stored package throws.
  static void recoverAll();
  // Releases the package table: packages made after it are not stored.
  static void closeContentsTable();

  // Inflates the member that starts at bytes into out (resized to exactly
  // the inflated bytes) and returns the number of input bytes it took.
  // Throws std::runtime_error "VIZ is corrupt (-1)" for a damaged or cut
  // stream and "VIZ is too large" when the member inflates beyond limit.
  // The input is not changed.
  static unsigned vizDecodeBlock(const unsigned char* bytes, unsigned int length, std::vector<unsigned char>& out,
                                 size_t limit = kMaxInflatedSize);

 private:
  // Reads the members into files_ and sets hash_; true when every member is
  // of type "EVENT".
  bool vizDecode(const unsigned char* bytes, unsigned int length);
  // Queues the package's row (uid, name, a copy of the file's bytes).
  // Called under the registry lock with the table open.
  void persistContents(const unsigned char* bytes, unsigned int length);
  // Enters the package under uid_ and raises the highest uid to it.
  void registerLocked();

  std::vector<std::unique_ptr<File>> files_;
  std::string name_;
  std::string hash_;
  uint32_t uid_ = 0;
  std::atomic<int32_t> refCount_{0};
};

}  // namespace com::veloq::zavuvivivu

#endif
