package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.AbstractTransport;
import com.tarnwell.connectivity.TransportConstructorParameters;
import com.tarnwell.connectivity.chainmanagers.AbstractChainManager;
import com.tarnwell.connectivity.chainmanagers.ChainManagerHost;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

/**
 * A chain manager that records its life and listens for the channels of its
 * "channelPrefix" setting; its shutdown fails when its configuration has
 * "failShutdown".
 */
public class RecordingChainManager extends AbstractChainManager {
  private static final List<String> events = new ArrayList<>();
  private final RecordingChannelListener listener = new RecordingChannelListener();

  public RecordingChainManager(String transportName, String managerName, Map<?, ?> managerConfig,
      Map<?, ?> chainDefinitions, ChainManagerHost host) {
    super(transportName, managerName, managerConfig, chainDefinitions, host);
    record("made " + managerName + " for " + transportName + " with " + new TreeMap<>(managerConfig));
  }

  @Override
  public void start() {
    record("start " + managerName);
    Object prefix = managerConfig.get("channelPrefix");
    if (prefix instanceof String) host.addChannelLifecycleListener(listener, (String) prefix);
  }

  @Override
  public void shutdown() {
    record("shutdown " + managerName + " after hearing [" + listener.heard() + "]");
    if (managerConfig.containsKey("failShutdown")) throw new IllegalStateException("cannot stop " + managerName);
  }

  @Override
  public AbstractTransport createTransport(TransportConstructorParameters params) {
    throw new UnsupportedOperationException(managerName + " makes no chains");
  }

  private static synchronized void record(String event) {
    events.add(event);
  }

  /** Every event so far, joined by "|". */
  public static synchronized String events() {
    return String.join("|", events);
  }
}
