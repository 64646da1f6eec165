package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.Message;
import java.util.List;

/**
 * The Java proxy of a native chain element: a Java plug-in sends its batches
 * to it, and it hands each batch to the engine as one byte array through
 * sendNative. Also converts single values between Java objects and the
 * engine's byte form. cppObjectBarePtr holds the engine's address of its
 * native shim, read and cleared only while holding monitor; once shutdown
 * has cleared it, a send fails with a NullPointerException in the sender.
 */
public class BaseCppShim {
  protected final Object monitor = new Object();
  protected long cppObjectBarePtr;
  protected final String name;

  public BaseCppShim(long cppObject, String name) {
    this.cppObjectBarePtr = cppObject;
    this.name = name;
  }

  public byte[] convertObjectToByteArray(Object value) {
    return PayloadCodec.encode(value);
  }

  public Object convertByteArrayToObject(byte[] bytes) {
    return PayloadCodec.decode(bytes);
  }

  /** Disconnects from the engine: later sends fail. */
  public void shutdown() {
    synchronized (monitor) {
      cppObjectBarePtr = 0;
    }
  }

  protected void sendBatch(List<Message> batch) {
    sendNative(PayloadCodec.encodeBatch(batch));
  }

  private native void sendNative(byte[] batch);

  @Override
  public String toString() {
    return getClass().getSimpleName() + "(" + name + ")";
  }
}
