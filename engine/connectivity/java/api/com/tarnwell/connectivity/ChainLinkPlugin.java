package com.tarnwell.connectivity;

/**
 * A Java element of a chain (a transport or a codec). The engine starts it,
 * tells it when the host is ready and shuts it down once.
 */
public abstract class ChainLinkPlugin {
  public void start() throws Exception {}

  public void hostReady() throws Exception {}

  public void shutdown() throws Exception {}

  /** Called by the engine; the flag says whether the host is shutting down. */
  public void shutdownInternal(boolean hostShuttingDown) throws Exception {
    shutdown();
  }
}
