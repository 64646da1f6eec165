// JLocalRef: one JNI local reference released when the holder ends, so that
// the bridge's conversions and calls release what they made on every path,
// thrown failures included.
//
// Thread safety: a holder belongs to the thread whose environment made it.
#ifndef VUD_JLOCALREF_H
#define VUD_JLOCALREF_H

#include <jni.h>

template <typename T = jobject>
class JLocalRef {
 public:
  JLocalRef(JNIEnv* env, T ref) : m_env(env), m_ref(ref) {}
  ~JLocalRef() { reset(); }
  JLocalRef(const JLocalRef&) = delete;
  JLocalRef& operator=(const JLocalRef&) = delete;

  T get() const { return m_ref; }
  // Gives the reference up to the caller, who releases it.
  T release() {
    T ref = m_ref;
    m_ref = nullptr;
    return ref;
  }
  void reset(T ref = nullptr) {
    if (m_ref != nullptr) m_env->DeleteLocalRef(m_ref);
    m_ref = ref;
  }

 private:
  JNIEnv* m_env;
  T m_ref;
};

#endif
