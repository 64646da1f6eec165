// ZIvoJNI: the natives of the framework class com.veloq.zivo.internal.ZIvo,
// through which Java applications reach the engine: its current time, the
// text form of a time, sending an event given as text, delivering an event
// object to one context or to several, and the current context. Each entry
// runs its body through guardedNative, so a failure is raised in the calling
// Java thread and never unwinds through the virtual machine.
//
// The deliveries name their application; a refusal that is the
// application's own doing (a null event, an unknown application or event
// class, a null destination, an event that does not convert) is logged at
// WARN or ERROR and drops that event only: the Java caller returns normally
// and the application keeps running. A destination context that has ended
// is skipped without a word.
//
// Thread safety: the natives run on whichever Java thread calls them (one
// the engine runs application code on, or one the application started) and
// keep nothing between calls. A delivery holds its application (a use of
// the registry) while it reads the application's mappings and converts the
// event, so deleting the application on the main context waits for that;
// the use ends before the event is handed to a queue, since the delivery may
// block the calling thread while the destination's queue is full, and the
// destination may be the main context itself. getCurrentTime and
// getJNICurrentContext read the main context through a MainContextUse, so
// an application thread still running while the engine shuts down never
// reads a freed main context; the time itself is read without a lock.
#ifndef VQENGINE_JAVA_ZIVOJNI_H
#define VQENGINE_JAVA_ZIVOJNI_H

#include <jni.h>

#include <string>

namespace java::details {
class JAPI;
}

namespace com::veloq::zavuvivivu::ZIvoJNI {

// The main context's logical time in seconds, as ROZ's currentTime gives it
// there (0 while no main context exists, also once shutdown took it away).
double getCurrentTime();

// The time as "EEE MMM dd HH:mm:ss yyyy".
std::string vq_toDateString(double seconds);

// Hands the text of an event to the engine's queue of events to inject
// (without blocking, ignored when the engine ignores enqueued events).
void enqueue(const char* text);

// Delivers event, converted once to an engine event, to the context that
// destination names, from the context source names (null or ended: none).
// The delivery carries the application's name as its origin and
// "ZIvo[" + name + "]" as its description in the queues' messages. Every
// argument is borrowed. The refusals above are logged; what the source
// context's conversion or the delivery raises is thrown.
void enqueueTo(const java::details::JAPI& api, jobject event, jobject source, jobject destination,
               jstring applicationName);

// As enqueueTo, to each context of destinations in index order, skipping
// those that have ended; the one converted event goes to all of them. A
// null element ends the call with java::NullPointerException "Null context
// provided in the list/array for Event.enqueueTo()"; the deliveries before
// it stand. A conversion failure that is not the engine's own refusal
// (a Java exception other than NullPointerException) is thrown.
void enqueueToSequence(const java::details::JAPI& api, jobject event, jobject source, jobjectArray destinations,
                       jstring applicationName);

// A new com.veloq.zivo.Context (a local reference) describing the main
// context, whichever thread calls; null before the engine has one and once
// its shutdown has taken the main context away (Java threads of an
// application may outlive it until the virtual machine stops).
jobject getJNICurrentContext(const java::details::JAPI& api);

// The entries JNI calls, registered by ZIvo::init.
jdouble JNICALL getCurrentTimeEntry(JNIEnv* env, jclass);
jstring JNICALL toDateStringEntry(JNIEnv* env, jclass, jdouble seconds);
void JNICALL enqueueEntry(JNIEnv* env, jclass, jstring text);
void JNICALL enqueueToEntry(JNIEnv* env, jclass, jobject event, jobject source, jobject destination,
                            jstring applicationName);
void JNICALL enqueueToSequenceEntry(JNIEnv* env, jclass, jobject event, jobject source, jobjectArray destinations,
                                    jstring applicationName);
jobject JNICALL getJNICurrentContextEntry(JNIEnv* env, jclass);

}  // namespace com::veloq::zavuvivivu::ZIvoJNI

#endif
