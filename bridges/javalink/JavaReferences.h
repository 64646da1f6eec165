// Typed handles on JNI references.
//
// The tags of java::details::APIs name the kind of Java value a handle
// refers to (Object: jobject, Class: jclass, String: jstring). Each handle
// derives from the part its tag provides for the handle's raw form,
// APIs::<tag>::For<raw>::type: the raw reference itself (`ref`), and for
// strings also the characters fetched from the virtual machine.
//
// Local<T> is one JNI local reference, made by the JAPI whose env it belongs
// to, and deleted when the Local goes if it is owned; a string Local gives
// its cached characters back first.
// Global<T> shares one JNI global reference: copies share it (the share count
// is atomic), and the last one deletes it on whichever thread drops it
// (attached briefly as "~Global" when needed; with no virtual machine running
// the reference is just forgotten). A string Global's cached characters
// belong to the one handle, never to its copies.
// Neither destructor throws: a failure is printed to standard error as
// "runtime error: %s".
// PublishedGlobal<T> holds a Global that one thread sets and clears while
// others read it: a handle that exists for part of the process's life only
// (made once a peer is ready, dropped at shutdown). A reader takes a share,
// which keeps the object referenced for as long as the reader holds it,
// whatever the holder holds meanwhile.
//
// Thread safety: a Local belongs to its JAPI's thread. A Global may be shared
// between threads, but one Global object is used by one thread at a time. A
// PublishedGlobal may be used by any number of threads at once; no JNI call
// is made under its lock.
#ifndef VQ_JAVALINK_JAVAREFERENCES_H
#define VQ_JAVALINK_JAVAREFERENCES_H

#include <jni.h>

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

// Marks what libjavalink exports to the deliverables that link it.
#define VQ_JAVALINK_API __attribute__((visibility("default")))

namespace java::details {

class JAPI;

// The raw form of a Global: the shared global reference.
using SharedRef = std::shared_ptr<std::remove_pointer_t<jobject>>;

namespace APIs {

// The part of a handle that holds its raw reference; Java types without
// operations of their own use it as it is.
template <typename Raw>
struct VQ_JAVALINK_API RefPart {
  Raw ref{};
};

// The string part of the string handles: the reference and the characters
// fetched from it, each at most once per handle.
template <typename Raw>
struct VQ_JAVALINK_API StringPart : RefPart<Raw> {
  // The modified UTF-8 characters, fetched once through `api` and valid
  // while the handle lives. Throws java::NullPointerException "Null string"
  // for a null string, which a native method's caller receives as a Java
  // NullPointerException.
  const char* getString(const JAPI& api) const;
  // The UTF-16 characters (GetStringLength of them), fetched once likewise.
  const jchar* getChars(const JAPI& api) const;

  mutable const char* utfChars = nullptr;
  mutable const jchar* chars = nullptr;

 protected:
  jstring raw() const noexcept;
  // getString through api, which may be null when the string is: a handle
  // made empty has no JAPI, and its null string throws before one is used.
  const char* utf(const JAPI* api) const;
  // Gives the cached characters back to the virtual machine (env not null).
  void releaseChars(JNIEnv* env) const noexcept;
};

extern template struct VQ_JAVALINK_API StringPart<jstring>;
extern template struct VQ_JAVALINK_API StringPart<SharedRef>;

struct VQ_JAVALINK_API Object {
  using jtype = jobject;
  template <typename Raw>
  struct For {
    using type = RefPart<Raw>;
  };
};
struct VQ_JAVALINK_API Class {
  using jtype = jclass;
  template <typename Raw>
  struct For {
    using type = RefPart<Raw>;
  };
};
struct VQ_JAVALINK_API String {
  using jtype = jstring;
  template <typename Raw>
  struct For {
    using type = StringPart<Raw>;
  };
};

}  // namespace APIs

// Prints a failure of a destructor to standard error; never throws.
VQ_JAVALINK_API void reportReleaseFailure(const char* text) noexcept;

template <typename T>
class VQ_JAVALINK_API Local : public T::template For<typename T::jtype>::type {
  using Base = typename T::template For<typename T::jtype>::type;

 public:
  using jtype = typename T::jtype;

  Local() noexcept = default;
  Local(jtype ref, const JAPI* api, bool owned) noexcept : api_(api), owned_(owned) { this->ref = ref; }
  Local(const Local&) = delete;
  Local& operator=(const Local&) = delete;
  Local(Local&& other) noexcept
      : Base(std::exchange(static_cast<Base&>(other), Base())), api_(other.api_), owned_(std::exchange(other.owned_, false)) {}
  ~Local();

  jtype get() const noexcept { return this->ref; }
  bool isNull() const noexcept { return this->ref == nullptr; }
  const JAPI* api() const noexcept { return api_; }

  // The string's characters through the JAPI that made this Local. (The
  // body compiles for every tag: clang 14 instantiates constrained members
  // in explicit instantiations whatever their constraint says.)
  const char* getString() const
    requires std::is_same_v<T, APIs::String>
  {
    if constexpr (std::is_same_v<T, APIs::String>) {
      return Base::utf(api_);
    } else {
      return nullptr;
    }
  }

 private:
  const JAPI* api_ = nullptr;
  bool owned_ = false;
};

template <typename T>
class VQ_JAVALINK_API Global : public T::template For<SharedRef>::type {
  using Base = typename T::template For<SharedRef>::type;

 public:
  using jtype = typename T::jtype;

  Global() noexcept = default;
  // A new global reference to what `local` refers to (empty for a null one).
  explicit Global(const Local<T>& local);
  // Copies share the reference, never the cached characters.
  Global(const Global& other) noexcept { this->ref = other.ref; }
  Global(Global&& other) noexcept : Base(std::exchange(static_cast<Base&>(other), Base())) {}
  // Probes the thread's access first (see the file comment); its failure
  // leaves this operator.
  Global& operator=(const Global& other);
  Global& operator=(Global&& other);
  ~Global();

  jtype get() const noexcept { return static_cast<jtype>(this->ref.get()); }
  bool isNull() const noexcept { return !this->ref; }

  // Deletes one global reference; the deleter of the share. Never throws.
  static void delete_ref(jtype ref) noexcept;

 private:
  // Before the handle lets go of its share: the thread's access is obtained
  // and dropped at once, and a string gives its characters back with it.
  void probeAndRelease() const;
};

template <typename T>
class PublishedGlobal {
 public:
  PublishedGlobal() = default;
  PublishedGlobal(const PublishedGlobal&) = delete;
  PublishedGlobal& operator=(const PublishedGlobal&) = delete;

  // A share of what is held now; empty while nothing is.
  Global<T> share() const {
    std::lock_guard<std::mutex> held(mutex_);
    return object_;
  }
  bool isNull() const {
    std::lock_guard<std::mutex> held(mutex_);
    return object_.isNull();
  }
  // Holds object from now on (an empty one clears). The share held before
  // is dropped after the lock is released, so that its deletion (which may
  // attach this thread) never runs under it.
  void set(Global<T> object) {
    Global<T> previous;
    {
      std::lock_guard<std::mutex> held(mutex_);
      // Both targets are empty, so neither assignment reaches the machine.
      previous = std::move(object_);
      object_ = std::move(object);
    }
  }

 private:
  mutable std::mutex mutex_;
  Global<T> object_;
};

}  // namespace java::details

#endif
