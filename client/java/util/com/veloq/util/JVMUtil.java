package com.veloq.util;

import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;

/** Java support that the native side of the system calls. */
public final class JVMUtil {
  private JVMUtil() {}

  /**
   * A class loader over archives and directories of the installation, given
   * as file paths, under the loader that loaded this class.
   */
  public static URLClassLoader createJAPIClassLoader(String[] paths) throws MalformedURLException {
    URL[] urls = new URL[paths.length];
    for (int i = 0; i < paths.length; ++i) urls[i] = new File(paths[i]).toURI().toURL();
    return new URLClassLoader(urls, JVMUtil.class.getClassLoader());
  }
}
