// initJavaConversion: readies the connectivity host's Java side for Java
// users outside connectivity (the distributed stores' start) when no Java
// connectivity plug-in has done so: makes ConnectivityManager::jcl over the
// connectivity archives and binds the classes that
// ConnectivityManager::serializeToJava and the plug-ins use. Nothing when
// jcl exists.
//
// Thread safety: on the start-up thread, before other threads use Java.
#ifndef VQENGINE_CONNECTIVITY_JAVACONVERSION_H
#define VQENGINE_CONNECTIVITY_JAVACONVERSION_H

namespace java::details {
class JAPI;
}

namespace com::tarnwell::connectivity10_11_1 {

void initJavaConversion(const java::details::JAPI& japi);

}  // namespace com::tarnwell::connectivity10_11_1

#endif
