package com.tarnwell.connectivity;

import java.util.List;

/**
 * A Java transport: the last element of a chain. It takes batches from the
 * host side and sends what it receives from outside to hostSide. Subclasses
 * have a public constructor taking TransportConstructorParameters.
 */
public abstract class AbstractTransport extends ChainLinkPlugin implements TransportSide {
  protected volatile HostSide hostSide;

  protected AbstractTransport(TransportConstructorParameters params) {
    super(params);
  }

  /** Called by the engine before start. */
  public void setNextTowardsHost(HostSide next) {
    hostSide = next;
  }

  @Override
  public abstract void sendBatchTowardsTransport(List<Message> messages);
}
