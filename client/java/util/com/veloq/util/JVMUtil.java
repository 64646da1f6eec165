package com.veloq.util;

import java.io.File;
import java.lang.management.BufferPoolMXBean;
import java.lang.management.ManagementFactory;
import java.lang.management.MemoryUsage;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/** Java support that the native side of the system calls. */
public final class JVMUtil {
  private JVMUtil() {}

  /**
   * Stops Java code in the engine's process from ending it: System.exit and Runtime.halt throw a
   * SecurityException; every other permission is granted. Returns normally, also where the virtual machine
   * refuses security managers (the exits then stay open).
   */
  @SuppressWarnings("removal")
  public static void disableSystemExit() {
    try {
      System.setSecurityManager(new NoExit());
    } catch (UnsupportedOperationException refused) {
      // a virtual machine started with -Djava.security.manager=disallow
    }
  }

  @SuppressWarnings("removal")
  private static final class NoExit extends SecurityManager {
    @Override
    public void checkExit(int status) {
      throw new SecurityException("System.exit is not allowed inside the zavuvivivu");
    }

    @Override
    public void checkPermission(java.security.Permission permission) {}

    @Override
    public void checkPermission(java.security.Permission permission, Object context) {}
  }

  /**
   * Waits at most millis milliseconds for the threads that the end of the virtual machine waits for (live threads
   * that are not daemons, the calling one aside) to end; the names of those still running then, none when all
   * ended. An application's thread that is not a daemon and never ends would hold that end for ever.
   */
  public static String[] awaitForegroundThreads(long millis) throws InterruptedException {
    final long deadline = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(Math.max(0, millis));
    for (;;) {
      List<Thread> running = new ArrayList<>();
      for (Thread thread : Thread.getAllStackTraces().keySet()) {
        if (thread != Thread.currentThread() && thread.isAlive() && !thread.isDaemon()) running.add(thread);
      }
      final long left = deadline - System.nanoTime();
      if (running.isEmpty() || left <= 0) {
        String[] names = new String[running.size()];
        for (int i = 0; i < names.length; ++i) names[i] = running.get(i).getName();
        return names;
      }
      running.get(0).join(Math.max(1, TimeUnit.NANOSECONDS.toMillis(left)));
    }
  }

  /**
   * A class loader over archives and directories of the installation, given
   * as file paths, under the loader that loaded this class.
   */
  public static URLClassLoader createJAPIClassLoader(String[] paths) throws MalformedURLException {
    URL[] urls = new URL[paths.length];
    for (int i = 0; i < paths.length; ++i) urls[i] = new File(paths[i]).toURI().toURL();
    return new URLClassLoader(urls, JVMUtil.class.getClassLoader());
  }

  /**
   * The virtual machine's memory and thread figures for the engine's status,
   * each a Long: "jvmMemoryHeapUsedBytes", "jvmMemoryHeapFreeBytes" (committed
   * heap not in use), "jvmMemoryNonHeapUsedBytes", "jvmMemoryBufferPoolUsedBytes",
   * "jvmMemoryAllUsedBytes" (the three used figures together) and "jvmNumThreads".
   */
  public static Map<String, Object> getJVMMemoryUsage() {
    MemoryUsage heap = ManagementFactory.getMemoryMXBean().getHeapMemoryUsage();
    MemoryUsage nonHeap = ManagementFactory.getMemoryMXBean().getNonHeapMemoryUsage();
    long bufferPools = 0;
    for (BufferPoolMXBean pool : ManagementFactory.getPlatformMXBeans(BufferPoolMXBean.class)) {
      bufferPools += Math.max(pool.getMemoryUsed(), 0);
    }
    Map<String, Object> figures = new HashMap<>();
    figures.put("jvmMemoryHeapUsedBytes", heap.getUsed());
    figures.put("jvmMemoryHeapFreeBytes", heap.getCommitted() - heap.getUsed());
    figures.put("jvmMemoryNonHeapUsedBytes", nonHeap.getUsed());
    figures.put("jvmMemoryBufferPoolUsedBytes", bufferPools);
    figures.put("jvmMemoryAllUsedBytes", heap.getUsed() + nonHeap.getUsed() + bufferPools);
    figures.put("jvmNumThreads", (long) ManagementFactory.getThreadMXBean().getThreadCount());
    return figures;
  }
}
