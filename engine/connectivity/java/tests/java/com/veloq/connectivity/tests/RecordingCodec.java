package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.AbstractCodec;
import com.tarnwell.connectivity.HostSide;
import com.tarnwell.connectivity.Message;
import com.tarnwell.connectivity.PluginConstructorParameters;
import com.tarnwell.connectivity.TransportSide;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * A codec that records what the engine does with it (its links, life cycle
 * and batches, with the thread's context class loader while a batch
 * arrives) and passes batches on; its shutdown fails when its configuration
 * has "failShutdown". The static methods let a test act as Java code.
 */
public class RecordingCodec extends AbstractCodec {
  private static final List<String> events = new ArrayList<>();
  private static final Map<String, RecordingCodec> byName = new HashMap<>();

  public RecordingCodec(PluginConstructorParameters params) {
    super(params);
    synchronized (RecordingCodec.class) {
      byName.put(pluginName, this);
    }
    record("made " + pluginName + "." + chainId);
  }

  @Override
  public void setNextTowardsHost(HostSide next) {
    super.setNextTowardsHost(next);
    record(pluginName + " host " + describe(next));
  }

  @Override
  public void setNextTowardsTransport(TransportSide next) {
    super.setNextTowardsTransport(next);
    record(pluginName + " transport " + describe(next));
  }

  @Override
  public void start() {
    record(pluginName + " start");
  }

  @Override
  public void hostReady() {
    record(pluginName + " hostReady");
  }

  @Override
  public void shutdownInternal(boolean hostShuttingDown) {
    record(pluginName + " shutdown " + hostShuttingDown);
    if (config.containsKey("failShutdown")) throw new IllegalStateException("cannot stop " + pluginName);
  }

  @Override
  public void sendBatchTowardsHost(List<Message> messages) {
    record(pluginName + " towardsHost " + describe(messages));
    hostSide.sendBatchTowardsHost(messages);
  }

  @Override
  public void sendBatchTowardsTransport(List<Message> messages) {
    record(pluginName + " towardsTransport " + describe(messages));
    if (transportSide != null) transportSide.sendBatchTowardsTransport(messages);
  }

  private static String describe(Object next) {
    if (next instanceof RecordingCodec) return "codec " + ((RecordingCodec) next).pluginName;
    return next == null ? "null" : next.getClass().getSimpleName();
  }

  private static String describe(List<Message> messages) {
    List<Object> payloads = new ArrayList<>();
    for (Message message : messages) payloads.add(message.getPayload());
    ClassLoader loader = Thread.currentThread().getContextClassLoader();
    return payloads + " loader " + (loader == null ? "null" : "set");
  }

  private static synchronized void record(String event) {
    events.add(event);
  }

  private static synchronized RecordingCodec named(String name) {
    return byName.get(name);
  }

  /** Every event since the last call, joined by "|". */
  public static synchronized String takeEvents() {
    String joined = String.join("|", events);
    events.clear();
    return joined;
  }

  /** The codec called name sends one message with payload towards the host, as Java code would. */
  public static void sendTowardsHost(String name, String payload) {
    List<Message> batch = new ArrayList<>();
    batch.add(new Message(payload));
    named(name).hostSide.sendBatchTowardsHost(batch);
  }

  /** The codec called name asks its chain whether the host is shutting down. */
  public static boolean askHost(String name) {
    return named(name).host.isHostShuttingDown();
  }

  /** True when the calling thread's context class loader is the system class loader. */
  public static boolean contextLoaderIsSystem() {
    return Thread.currentThread().getContextClassLoader() == ClassLoader.getSystemClassLoader();
  }
}
