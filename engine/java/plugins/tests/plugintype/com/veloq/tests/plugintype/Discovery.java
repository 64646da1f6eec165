package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.annotation.Callback;
import com.veloq.epl.plugin.annotation.NoBlock;
import java.math.BigDecimal;
import java.util.List;

/** Methods that discovery accepts, skips and refuses. */
public class Discovery {
    public static long f(long a) { return a; }
    private static void f() {}
    public static int[] g() { return new int[0]; }
    public static int[][] g2() { return new int[0][]; }
    public static void h(float x) {}
    public static void boxed(Integer x) {}
    public static void list(List<String> x) {}
    public long instance() { return 0; }
    static long hidden() { return 0; }
    @NoBlock public static void quick() {}
    public static void slow() {}
    @Callback(type = Callback.CBType.SHUTDOWN) public static void stop() {}
    public static long[][] grid() { return new long[0][]; }
    public static BigDecimal[] decimals() { return new BigDecimal[0]; }
    public static BigDecimal decimal() { return BigDecimal.ONE; }
    public static int one() { return 1; }
    public static String text(long a, String b, double[] c) { return ""; }
    public static boolean mixed(BigDecimal[] a, BigDecimal b, Number c, boolean[] d, String[] e, Object[] f) { return true; }
    public static void nested(BigDecimal[][] a) {}
    public static int[] chunky(Object o) { return null; }
}
