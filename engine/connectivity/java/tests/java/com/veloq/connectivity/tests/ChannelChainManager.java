package com.veloq.connectivity.tests;

import com.tarnwell.connectivity.AbstractTransport;
import com.tarnwell.connectivity.ChainLinkPlugin;
import com.tarnwell.connectivity.Direction;
import com.tarnwell.connectivity.TransportConstructorParameters;
import com.tarnwell.connectivity.chainmanagers.AbstractChainManager;
import com.tarnwell.connectivity.chainmanagers.ChainManagerHost;
import com.tarnwell.connectivity.chainmanagers.ChannelLifecycleListener;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;

/**
 * A chain manager that makes, starts and keeps one chain per channel that
 * the engine sends to under its "channelPrefix" setting, from the first of
 * its chain definitions, ending in a LoopbackTransport; it destroys them at
 * its shutdown.
 */
public class ChannelChainManager extends AbstractChainManager implements ChannelLifecycleListener {
  private final List<ChainLinkPlugin> chains = new ArrayList<>();

  public ChannelChainManager(String transportName, String managerName, Map<?, ?> managerConfig,
      Map<?, ?> chainDefinitions, ChainManagerHost host) {
    super(transportName, managerName, managerConfig, chainDefinitions, host);
  }

  @Override
  public void start() {
    host.addChannelLifecycleListener(this, String.valueOf(managerConfig.get("channelPrefix")));
  }

  @Override
  public void onChannelCreated(String channel, Direction direction) {
    if (direction != Direction.TOWARDS_TRANSPORT) return;
    List<?> definition = (List<?>) chainDefinitions.values().iterator().next();
    ChainLinkPlugin transport =
        host.createChain(managerName + "-" + channel, managerName, definition, new HashMap<>(), null, List.of(channel));
    host.startChain(transport);
    synchronized (chains) {
      chains.add(transport);
    }
  }

  @Override
  public void onChannelDestroyed(String channel, Direction direction) {}

  @Override
  public AbstractTransport createTransport(TransportConstructorParameters params) {
    return new LoopbackTransport(params);
  }

  @Override
  public void shutdown() {
    synchronized (chains) {
      for (ChainLinkPlugin transport : chains) host.destroyChain(transport);
      chains.clear();
    }
  }
}
