package com.tarnwell.connectivity;

import com.tarnwell.connectivity.chainmanagers.AbstractChainManager;
import java.util.List;
import java.util.Map;

/**
 * What a Java transport is made with besides what every plug-in gets: the
 * chain manager that owns its chain (null for a chain no manager made) and
 * the channels its chain was created with.
 */
public class TransportConstructorParameters extends PluginConstructorParameters {
  private final AbstractChainManager chainManager;
  private final String defaultChannel;
  private final List<?> subscribeChannels;

  public TransportConstructorParameters(String pluginName, String chainId, Map<?, ?> config, PluginHost host,
      AbstractChainManager chainManager, String defaultChannel, List<?> subscribeChannels) {
    super(pluginName, chainId, config, host);
    this.chainManager = chainManager;
    this.defaultChannel = defaultChannel;
    this.subscribeChannels = subscribeChannels;
  }

  public AbstractChainManager getChainManager() {
    return chainManager;
  }

  public String getDefaultChannel() {
    return defaultChannel;
  }

  public List<?> getSubscribeChannels() {
    return subscribeChannels;
  }
}
