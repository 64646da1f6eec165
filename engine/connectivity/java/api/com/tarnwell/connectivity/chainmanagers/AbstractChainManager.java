package com.tarnwell.connectivity.chainmanagers;

import com.tarnwell.connectivity.AbstractTransport;
import com.tarnwell.connectivity.TransportConstructorParameters;
import java.util.Map;

/**
 * A chain manager: owns one transport and decides when the chains that end in
 * it are created and destroyed, through its host. Subclasses have a public
 * constructor with the same arguments as this one.
 */
public abstract class AbstractChainManager {
  protected final String transportName;
  protected final String managerName;
  protected final Map<?, ?> managerConfig;
  protected final Map<?, ?> chainDefinitions;
  protected final ChainManagerHost host;

  protected AbstractChainManager(String transportName, String managerName, Map<?, ?> managerConfig,
      Map<?, ?> chainDefinitions, ChainManagerHost host) {
    this.transportName = transportName;
    this.managerName = managerName;
    this.managerConfig = managerConfig;
    this.chainDefinitions = chainDefinitions;
    this.host = host;
  }

  /** Called once when the engine starts its chain managers. */
  public abstract void start() throws Exception;

  /** Called once when the engine shuts down. */
  public abstract void shutdown() throws Exception;

  /**
   * Makes the transport of a chain this manager asked its host for; the
   * parameters name this manager as the chain's owner.
   */
  public abstract AbstractTransport createTransport(TransportConstructorParameters params) throws Exception;
}
