// Local and global JNI references (see JavaReferences.h).
#include "javalink/JavaReferences.h"

#include <cstdio>
#include <exception>

#include "javalink/JAPI.h"
#include "javalink/JavaException.h"

namespace java::details {

void reportReleaseFailure(const char* text) noexcept { std::fprintf(stderr, "runtime error: %s\n", text); }

template <typename T>
Local<T>::~Local() {
  if (ref_ == nullptr || api_ == nullptr) return;
  try {
    JNIEnv* env = api_->env();
    if (env == nullptr) return;
    if constexpr (std::is_same_v<T, APIs::String>) {
      if (this->utfChars != nullptr) env->ReleaseStringUTFChars(ref_, this->utfChars);
      this->utfChars = nullptr;
    }
    if (owned_) env->DeleteLocalRef(ref_);
  } catch (const std::exception& e) {
    reportReleaseFailure(e.what());
  } catch (...) {
  }
}

template <typename T>
const char* Local<T>::getString() const
  requires std::is_same_v<T, APIs::String>
{
  // clang 14 instantiates constrained members in the explicit instantiations
  // below whatever their constraint says, so the body must compile for every
  // handle type.
  if constexpr (std::is_same_v<T, APIs::String>) {
    if (ref_ == nullptr) throw NullPointerException("Null string");
    if (this->utfChars == nullptr) this->utfChars = api_->env()->GetStringUTFChars(ref_, nullptr);
    return this->utfChars;
  } else {
    return nullptr;
  }
}

template <typename T>
Global<T>::Global(const Local<T>& local) {
  if (local.isNull()) return;
  jobject global = local.api()->env()->NewGlobalRef(local.get());
  ref_ = std::shared_ptr<std::remove_pointer_t<jobject>>(
      global, [](jobject ref) { delete_ref(static_cast<jtype>(ref)); });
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
