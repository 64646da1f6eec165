// Typed handles on JNI references.
//
// The tags of java::details::APIs name the kind of Java value a handle
// refers to (Object: jobject, Class: jclass, String: jstring).
// Local<T> is one JNI local reference, made by the JAPI whose env it belongs
// to, and deleted when the Local goes if it is owned; a string Local caches
// its modified UTF-8 characters (getString) and gives them back first.
// Global<T> shares one JNI global reference: copies share it, and the last one
// deletes it on whichever thread drops it (attached briefly as "~Global" when
// needed; with no virtual machine running the reference is just forgotten).
// Neither destructor throws: a failure is printed to standard error as
// "runtime error: %s".
//
// Thread safety: a Local belongs to its JAPI's thread. A Global may be shared
// between threads; its share count is atomic.
#ifndef VQ_JAVALINK_JAVAREFERENCES_H
#define VQ_JAVALINK_JAVAREFERENCES_H

#include <jni.h>

#include <memory>
#include <type_traits>
#include <utility>

// Marks what libjavalink exports to the deliverables that link it.
#define VQ_JAVALINK_API __attribute__((visibility("default")))

namespace java::details {

class JAPI;

namespace APIs {
struct VQ_JAVALINK_API Object {
  using jtype = jobject;
};
struct VQ_JAVALINK_API Class {
  using jtype = jclass;
};
struct VQ_JAVALINK_API String {
  using jtype = jstring;
};
}  // namespace APIs

// The cached characters of a string handle; nothing for other handles.
template <typename T>
struct VQ_JAVALINK_API CachedChars {};
template <>
struct VQ_JAVALINK_API CachedChars<APIs::String> {
  mutable const char* utfChars = nullptr;
};

// Prints a failure of a destructor to standard error; never throws.
VQ_JAVALINK_API void reportReleaseFailure(const char* text) noexcept;

template <typename T>
class VQ_JAVALINK_API Local : private CachedChars<T> {
 public:
  using jtype = typename T::jtype;

  Local() noexcept = default;
  Local(jtype ref, const JAPI* api, bool owned) noexcept : ref_(ref), api_(api), owned_(owned) {}
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  Local(Local&& other) noexcept
      : CachedChars<T>(std::exchange(static_cast<CachedChars<T>&>(other), CachedChars<T>())),
        ref_(std::exchange(other.ref_, nullptr)), api_(other.api_), owned_(std::exchange(other.owned_, false)) {}
  ~Local();

  jtype get() const noexcept { return ref_; }
  bool isNull() const noexcept { return ref_ == nullptr; }
  const JAPI* api() const noexcept { return api_; }

  // The string's modified UTF-8 characters, fetched once and valid while the
  // Local lives. Throws java::NullPointerException "Null string" for a null
  // string, which a native method's caller receives as a Java
  // NullPointerException.
  const char* getString() const
    requires std::is_same_v<T, APIs::String>;

 private:
  jtype ref_ = nullptr;
  const JAPI* api_ = nullptr;
  bool owned_ = false;
};

template <typename T>
class VQ_JAVALINK_API Global {
 public:
  using jtype = typename T::jtype;

  Global() noexcept = default;
  // A new global reference to what `local` refers to (empty for a null one).
  explicit Global(const Local<T>& local);

  jtype get() const noexcept { return ref_ ? static_cast<jtype>(ref_.get()) : nullptr; }
  bool isNull() const noexcept { return !ref_; }

  // Deletes one global reference; the deleter of the share. Never throws.
  static void delete_ref(jtype ref) noexcept;

 private:
  std::shared_ptr<std::remove_pointer_t<jobject>> ref_;
};

}  // namespace java::details

#endif
