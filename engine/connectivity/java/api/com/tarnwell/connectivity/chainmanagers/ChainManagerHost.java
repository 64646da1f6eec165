package com.tarnwell.connectivity.chainmanagers;

import com.tarnwell.connectivity.ChainLinkPlugin;
import java.util.List;
import java.util.Map;

/** What a chain manager asks of the engine. */
public interface ChainManagerHost {
  /** A new chain; returns its Java transport, or null when the transport is not a Java plug-in. */
  ChainLinkPlugin createChain(String chainId, String managerName, List<?> definition, Map<?, ?> substitutions,
      String defaultChannel, List<String> subscribeChannels);

  void startChain(ChainLinkPlugin transport);

  void destroyChain(ChainLinkPlugin transport);

  void addChannelLifecycleListener(ChannelLifecycleListener listener, String channelPrefix);
}
