package com.tarnwell.connectivity;

import java.util.Map;

/**
 * A Java element of a chain (a transport or a codec). The engine links it to
 * its neighbours, starts it, tells it when the host is ready and shuts it
 * down once.
 */
public abstract class ChainLinkPlugin {
  protected final String pluginName;
  protected final String chainId;
  protected final Map<?, ?> config;
  protected final PluginHost host;

  protected ChainLinkPlugin(PluginConstructorParameters params) {
    this.pluginName = params.getPluginName();
    this.chainId = params.getChainId();
    this.config = params.getConfig();
    this.host = params.getHost();
  }

  public void start() throws Exception {}

  public void hostReady() throws Exception {}

  public void shutdown() throws Exception {}

  /** Called by the engine; the flag says whether the host is shutting down. */
  public void shutdownInternal(boolean hostShuttingDown) throws Exception {
    shutdown();
  }
}
