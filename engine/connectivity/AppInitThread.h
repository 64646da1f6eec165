// The connectivity manager's application-initialisation thread
// ("ConnectivityManager::AppInitThread"): the one caller of the chains'
// hostReady. Chain destruction asks whether it runs on that thread, since a
// chain destroyed from a hostReady call must not wait for the very pass it
// belongs to.
//
// Thread safety: isAppInitThread reads the calling thread's own mark.
#ifndef VQENGINE_CONNECTIVITY_APPINITTHREAD_H
#define VQENGINE_CONNECTIVITY_APPINITTHREAD_H

namespace com::tarnwell::connectivity10_11_1::internal {

// True on the application-initialisation thread while it runs.
bool isAppInitThread();

}  // namespace com::tarnwell::connectivity10_11_1::internal

#endif
