package com.tarnwell.connectivity.impl.veloq;

import com.tarnwell.connectivity.AbstractCodec;
import com.tarnwell.connectivity.AbstractTransport;
import com.tarnwell.connectivity.PluginConstructorParameters;
import com.tarnwell.connectivity.TransportConstructorParameters;
import com.tarnwell.connectivity.chainmanagers.AbstractChainManager;
import com.tarnwell.connectivity.chainmanagers.ChainManagerHost;
import java.io.File;
import java.lang.reflect.Constructor;
import java.lang.reflect.InvocationTargetException;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/**
 * The Java side's entry from the engine: receives, once and before any Java
 * transport, codec or chain manager is made, a copy of the engine's
 * configuration and the class loader of the connectivity classes; then makes
 * the Java plug-ins the configuration names. A plug-in's "chainLinkPlugins"
 * entry gives its "class" and, optionally, its "classpath" (a ":"-separated
 * text or a list of paths), loaded by a loader of its own under the
 * connectivity loader. A transport whose chain a chain manager made is made
 * by that manager (AbstractChainManager.createTransport), since the
 * transport's entry names the manager's class.
 */
public final class ConnectivityLoader {
  private static volatile Map<?, ?> configuration;
  private static volatile ClassLoader loader;

  private ConnectivityLoader() {}

  public static void init(Map<?, ?> configuration, ClassLoader loader) {
    ConnectivityLoader.configuration = configuration;
    ConnectivityLoader.loader = loader;
  }

  public static Map<?, ?> getConfiguration() {
    return configuration;
  }

  public static ClassLoader getLoader() {
    return loader;
  }

  /** The chain manager of a transport, made by the class of the transport's entry. */
  public static AbstractChainManager newManager(String transportName, String managerName, Map<?, ?> managerConfig,
      Map<?, ?> chainDefinitions) throws Exception {
    Class<?> cls = pluginClass(transportName);
    return (AbstractChainManager) construct(cls.getConstructor(String.class, String.class, Map.class, Map.class,
            ChainManagerHost.class), transportName, managerName, managerConfig, chainDefinitions,
        new ChainManagerHostImpl());
  }

  /**
   * The transport of a chain; chain is the engine's handle of it, which its
   * PluginHostImpl hands back to the engine.
   */
  public static AbstractTransport newTransport(String pluginName, String chainId, Map<?, ?> config,
      AbstractChainManager manager, String defaultChannel, List<?> subscribeChannels, long chain) throws Exception {
    TransportConstructorParameters params = new TransportConstructorParameters(pluginName, chainId, config,
        new PluginHostImpl(chain), manager, defaultChannel, subscribeChannels);
    if (manager != null) return manager.createTransport(params);
    return (AbstractTransport) construct(pluginClass(pluginName).getConstructor(TransportConstructorParameters.class),
        params);
  }

  /** A codec of a chain, or the engine's interstitial for its name. */
  public static AbstractCodec newCodec(String pluginName, String chainId, Map<?, ?> config, long chain)
      throws Exception {
    PluginConstructorParameters params =
        new PluginConstructorParameters(pluginName, chainId, config, new PluginHostImpl(chain));
    if (InterstitialCodec.NAME.equals(pluginName)) return new InterstitialCodec(params);
    return (AbstractCodec) construct(pluginClass(pluginName).getConstructor(PluginConstructorParameters.class),
        params);
  }

  /**
   * A new object of a plug-in's class. What its constructor throws is thrown
   * as itself, not inside reflection's InvocationTargetException (which has
   * no message), so that the engine's report names the plug-in's own
   * exception and its message.
   */
  private static Object construct(Constructor<?> constructor, Object... arguments) throws Exception {
    try {
      return constructor.newInstance(arguments);
    } catch (InvocationTargetException e) {
      Throwable cause = e.getCause();
      if (cause instanceof Exception) throw (Exception) cause;
      if (cause instanceof Error) throw (Error) cause;
      throw e;
    }
  }

  private static Class<?> pluginClass(String pluginName) throws ClassNotFoundException, MalformedURLException {
    Map<?, ?> entry = pluginEntry(pluginName);
    Object className = entry.get("class");
    if (!(className instanceof String)) {
      throw new IllegalArgumentException("No class for connectivity plug-in " + pluginName);
    }
    ClassLoader parent = loader != null ? loader : ConnectivityLoader.class.getClassLoader();
    List<String> paths = classPath(entry.get("classpath"));
    ClassLoader pluginLoader = parent;
    if (!paths.isEmpty()) {
      URL[] urls = new URL[paths.size()];
      for (int i = 0; i < urls.length; ++i) urls[i] = new File(paths.get(i)).toURI().toURL();
      pluginLoader = new URLClassLoader(urls, parent);
    }
    return Class.forName((String) className, true, pluginLoader);
  }

  private static Map<?, ?> pluginEntry(String pluginName) {
    Map<?, ?> config = configuration;
    Object plugins = config == null ? null : config.get("chainLinkPlugins");
    Object entry = plugins instanceof Map ? ((Map<?, ?>) plugins).get(pluginName) : null;
    if (!(entry instanceof Map)) throw new IllegalArgumentException("Unknown connectivity plug-in " + pluginName);
    return (Map<?, ?>) entry;
  }

  private static List<String> classPath(Object value) {
    List<String> paths = new ArrayList<>();
    if (value instanceof String) {
      for (String path : ((String) value).split(":")) {
        if (!path.isEmpty()) paths.add(path);
      }
    } else if (value instanceof List) {
      for (Object path : (List<?>) value) paths.add(String.valueOf(path));
    }
    return paths;
  }
}
