// Local and global JNI references (see JavaReferences.h).
#include "javalink/JavaReferences.h"

#include <cstdio>
#include <exception>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace java::details {

void reportReleaseFailure(const char* text) noexcept { std::fprintf(stderr, "runtime error: %s\n", text); }

namespace APIs {

template <typename Raw>
jstring StringPart<Raw>::raw() const noexcept {
  if constexpr (std::is_same_v<Raw, jstring>) {
    return this->ref;
  } else {
    return static_cast<jstring>(this->ref.get());
  }
}

template <typename Raw>
const char* StringPart<Raw>::getString(const JAPI& api) const {
  return utf(&api);
}

template <typename Raw>
const char* StringPart<Raw>::utf(const JAPI* api) const {
  if (raw() == nullptr) throw NullPointerException("Null string");
  if (utfChars == nullptr) utfChars = api->env()->GetStringUTFChars(raw(), nullptr);
  return utfChars;
}

template <typename Raw>
const jchar* StringPart<Raw>::getChars(const JAPI& api) const {
  if (raw() == nullptr) throw NullPointerException("Null string");
  if (chars == nullptr) chars = api.env()->GetStringChars(raw(), nullptr);
  return chars;
}

template <typename Raw>
void StringPart<Raw>::releaseChars(JNIEnv* env) const noexcept {
  if (utfChars != nullptr) env->ReleaseStringUTFChars(raw(), utfChars);
  if (chars != nullptr) env->ReleaseStringChars(raw(), chars);
  utfChars = nullptr;
  chars = nullptr;
}

template struct StringPart<jstring>;
template struct StringPart<SharedRef>;

}  // namespace APIs

template <typename T>
Local<T>::~Local() {
  if (this->ref == nullptr || api_ == nullptr) return;
  try {
    JNIEnv* env = api_->env();
    if (env == nullptr) return;
    if constexpr (std::is_same_v<T, APIs::String>) this->releaseChars(env);
    if (owned_) env->DeleteLocalRef(this->ref);
  } catch (const std::exception& e) {
    reportReleaseFailure(e.what());
  } catch (...) {
  }
}

template <typename T>
Global<T>::Global(const Local<T>& local) {
  if (local.isNull()) return;
  jobject global = local.api()->env()->NewGlobalRef(local.get());
  this->ref = SharedRef(global, [](jobject ref) { delete_ref(static_cast<jtype>(ref)); });
}

template <typename T>
void Global<T>::probeAndRelease() const {
  // The probe fails only when the thread cannot be attached; a string keeps
  // the access while it gives its characters back.
  JAPI api = JAPI::getEnv("~Global", true);
  if constexpr (std::is_same_v<T, APIs::String>) {
    if (api.env() != nullptr) this->releaseChars(api.env());
  }
}

template <typename T>
Global<T>::~Global() {
  if (!this->ref) return;
  try {
    probeAndRelease();
  } catch (const std::exception& e) {
    reportReleaseFailure(e.what());
  } catch (...) {
  }
}

template <typename T>
Global<T>& Global<T>::operator=(const Global& other) {
  if (this == &other) return *this;
  if (this->ref) probeAndRelease();
  this->ref = other.ref;
  return *this;
}

template <typename T>
Global<T>& Global<T>::operator=(Global&& other) {
  if (this == &other) return *this;
  if (this->ref) probeAndRelease();
  static_cast<Base&>(*this) = std::exchange(static_cast<Base&>(other), Base());
  return *this;
}

template <typename T>
void Global<T>::delete_ref(jtype ref) noexcept {
  if (ref == nullptr) return;
  try {
    // Attaches a thread that has no access for the deletion alone; with no
    // virtual machine running the reference is simply forgotten.
    JAPI api = JAPI::getEnv("~Global", true);
    if (api.env() != nullptr) api.env()->DeleteGlobalRef(ref);
  } catch (const std::exception& e) {
    reportReleaseFailure(e.what());
  } catch (...) {
  }
}

template class Local<APIs::Object>;
template class Local<APIs::Class>;
template class Local<APIs::String>;
template class Global<APIs::Object>;
template class Global<APIs::Class>;
template class Global<APIs::String>;

}  // namespace java::details
