// ZIvoJNI: the natives of the framework class com.veloq.zivo.internal.ZIvo,
// through which Java applications reach the engine: its current time, the
// text form of a time and sending an event given as text. Each entry runs
// its body through guardedNative, so a failure is raised in the calling Java
// thread and never unwinds through the virtual machine.
//
// Thread safety: the natives run on whichever Java thread calls them (one
// the engine runs application code on, or one the application started) and
// keep nothing between calls. getCurrentTime reads the main context's time
// without a lock.
#ifndef VQENGINE_JAVA_ZIVOJNI_H
#define VQENGINE_JAVA_ZIVOJNI_H

#include <jni.h>

#include <string>

namespace com::veloq::zavuvivivu::ZIvoJNI {

// The main context's logical time in seconds, as ROZ's currentTime gives it
// there (0 while no main context exists).
double getCurrentTime();

// The time as "EEE MMM dd HH:mm:ss yyyy".
std::string vq_toDateString(double seconds);

// Hands the text of an event to the engine's queue of events to inject
// (without blocking, ignored when the engine ignores enqueued events).
void enqueue(const char* text);

// The entries JNI calls, registered by ZIvo::init.
jdouble JNICALL getCurrentTimeEntry(JNIEnv* env, jclass);
jstring JNICALL toDateStringEntry(JNIEnv* env, jclass, jdouble seconds);
void JNICALL enqueueEntry(JNIEnv* env, jclass, jstring text);

}  // namespace com::veloq::zavuvivivu::ZIvoJNI

#endif
