package com.tarnwell.connectivity;

import java.util.Map;

/** What every Java transport and codec is made with: its names, its configuration and its chain. */
public class PluginConstructorParameters {
  private final String pluginName;
  private final String chainId;
  private final Map<?, ?> config;
  private final PluginHost host;

  public PluginConstructorParameters(String pluginName, String chainId, Map<?, ?> config, PluginHost host) {
    this.pluginName = pluginName;
    this.chainId = chainId;
    this.config = config;
    this.host = host;
  }

  public String getPluginName() {
    return pluginName;
  }

  public String getChainId() {
    return chainId;
  }

  public Map<?, ?> getConfig() {
    return config;
  }

  public PluginHost getHost() {
    return host;
  }
}
