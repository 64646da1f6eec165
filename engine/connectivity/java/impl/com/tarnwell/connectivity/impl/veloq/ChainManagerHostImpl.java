package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.ChainLinkPlugin;
import com.tarnwell.connectivity.chainmanagers.ChainManagerHost;
import com.tarnwell.connectivity.chainmanagers.ChannelLifecycleListener;
import java.util.List;
import java.util.Map;

/**
 * A Java chain manager's host in the engine: creates, starts and destroys the
 * chains of its transport and registers channel listeners. A chain is named
 * by its Java transport, which createChain returns (null when the transport
 * is not a Java plug-in).
 */
public class ChainManagerHostImpl implements ChainManagerHost {
  @Override
  public ChainLinkPlugin createChain(String chainId, String managerName, List<?> definition, Map<?, ?> substitutions,
      String defaultChannel, List<String> subscribeChannels) {
    return createChainImpl(chainId, managerName, definition, substitutions, defaultChannel, subscribeChannels);
  }

  @Override
  public void startChain(ChainLinkPlugin transport) {
    startChainImpl(transport);
  }

  @Override
  public void destroyChain(ChainLinkPlugin transport) {
    destroyChainImpl(transport);
  }

  @Override
  public void addChannelLifecycleListener(ChannelLifecycleListener listener, String channelPrefix) {
    addChannelLifecycleListenerImpl(listener, channelPrefix);
  }

  private native ChainLinkPlugin createChainImpl(String chainId, String managerName, List<?> definition,
      Map<?, ?> substitutions, String defaultChannel, List<?> subscribeChannels);

  private native void destroyChainImpl(ChainLinkPlugin transport);

  private native void startChainImpl(ChainLinkPlugin transport);

  private native void addChannelLifecycleListenerImpl(ChannelLifecycleListener listener, String channelPrefix);
}
