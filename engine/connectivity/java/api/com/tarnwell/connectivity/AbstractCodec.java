package com.tarnwell.connectivity;

import java.util.List;

/**
 * A Java codec: an element between the host and the transport that changes
 * or filters the batches passing both ways. Subclasses have a public
 * constructor taking PluginConstructorParameters.
 */
public abstract class AbstractCodec extends ChainLinkPlugin implements HostSide, TransportSide {
  protected volatile HostSide hostSide;
  protected volatile TransportSide transportSide;

  protected AbstractCodec(PluginConstructorParameters params) {
    super(params);
  }

  /** Called by the engine before start. */
  public void setNextTowardsHost(HostSide next) {
    hostSide = next;
  }

  /** Called by the engine before start. */
  public void setNextTowardsTransport(TransportSide next) {
    transportSide = next;
  }

  @Override
  public abstract void sendBatchTowardsHost(List<Message> messages);

  @Override
  public abstract void sendBatchTowardsTransport(List<Message> messages);
}
