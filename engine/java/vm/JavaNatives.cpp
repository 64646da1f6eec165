#include "java/vm/JavaNatives.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace com::veloq::zavuvivivu {

void registerNatives(const java::details::JAPI& api, jclass cls, const NativeEntry* entries, std::size_t count) {
  // JNI takes the signatures as writable texts: private copies, freed
  // whether the registration succeeds or not.
  std::vector<JNINativeMethod> natives;
  for (std::size_t i = 0; i < count; ++i)
    natives.push_back({const_cast<char*>(entries[i].name), ::strdup(entries[i].signature), entries[i].function});
  const jint result = api.env()->RegisterNatives(cls, natives.data(), static_cast<jint>(natives.size()));
  for (JNINativeMethod& native : natives) std::free(native.signature);
  if (result != 0) {
    api.env()->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
}

jfieldID fieldOf(const java::details::JAPI& api, const java::details::Global<java::details::APIs::Class>& cls,
                 const char* name, const char* signature) {
  const jfieldID id = api.env()->GetFieldID(cls.get(), name, signature);
  if (api.env()->ExceptionCheck()) java::details::JAPI::transformExceptionImpl(api);
  return id;
}

}  // namespace com::veloq::zavuvivivu
