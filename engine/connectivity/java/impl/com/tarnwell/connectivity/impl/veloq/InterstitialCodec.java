package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.AbstractCodec;
import com.tarnwell.connectivity.Message;
import com.tarnwell.connectivity.PluginConstructorParameters;
import java.util.List;

/**
 * The element the engine puts before every Java codec and transport
 * ("veloq.interstitial"): batches towards the transport wait until the chain
 * has started, so no plug-in receives messages before its start; batches
 * towards the host pass at once.
 */
public final class InterstitialCodec extends AbstractCodec {
  /** The plug-in name chain creation asks the loader for. */
  public static final String NAME = "veloq.interstitial";

  private volatile boolean started;

  public InterstitialCodec(PluginConstructorParameters params) {
    super(params);
  }

  @Override
  public void sendBatchTowardsHost(List<Message> messages) {
    hostSide.sendBatchTowardsHost(messages);
  }

  @Override
  public void sendBatchTowardsTransport(List<Message> messages) {
    if (!started) {
      host.waitForChainStarted();
      started = true;
    }
    transportSide.sendBatchTowardsTransport(messages);
  }
}
