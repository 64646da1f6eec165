package com.veloq.zavuvivivu.jms.jni;

import com.veloq.zavuvivivu.jms.runtime.interfaces.db.ReceivedEventInfo;

/**
 * The engine's file of reliably received JMS messages, reached through native
 * methods that the engine registers when its Java transports start. Each
 * open file is a native handle; a failure leaves the handle usable only for
 * {@link #close}.
 */
public final class ReliableReceiveDatabaseJNI {
  private ReliableReceiveDatabaseJNI() {}

  public static native long initializeInstance(String path, String instance, boolean clear);

  public static native void add(long handle, long ordinal, String event, String bridgeId, String uniqueId,
      String domainId, String sourceId, long timestamp);

  public static native void close(long handle);

  public static native void commit(long handle);

  /** Fills info with the next recorded message; false once all are read. */
  public static native boolean recoverReceivedEvent(long handle, ReceivedEventInfo info);

  public static native void remove(long handle, long[] ordinals);

  public static native void removeEventStringData(long handle, long[] ordinals);
}
