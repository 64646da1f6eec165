package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.Channel;
import com.veloq.epl.plugin.Context;
import java.math.BigDecimal;
import java.util.Arrays;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;

/** A plug-in with a method for every kind of parameter and result. */
public class Kinds {
    private static volatile CountDownLatch entered = new CountDownLatch(1);
    private static volatile CountDownLatch release = new CountDownLatch(1);
    private static long touched;

    public static long add(long a, long b) { return a + b; }
    public static boolean odd(long n) { return (n & 1) != 0; }
    public static long[] ones(long n) {
        long[] all = new long[(int) n];
        Arrays.fill(all, 1);
        return all;
    }
    public static BigDecimal half(BigDecimal d) { return d.divide(BigDecimal.valueOf(2)); }
    public static int negate(int x) { return -x; }
    public static double twice(double x) { return x * 2; }
    public static String greet(String s) { return "hello " + s; }
    public static String nothing() { return null; }
    public static void touch() { ++touched; }
    public static long touches() { return touched; }
    public static Object keep(String s) { return s; }
    public static Object keepNull() { return null; }
    public static String show(Object o) { return String.valueOf(o); }
    public static Context same(Context c) { return c; }
    public static String contextText(Context c) { return c.toString(); }
    public static Context noContext() { return null; }
    public static Channel channel(Channel c) { return c; }
    public static String channelText(Channel c) { return c.getClass().getSimpleName() + " " + c; }
    public static Channel ofContext(Context c) { return new Channel(c); }
    public static Number number(Number n) { return n; }
    public static String numberText(Number n) { return n.getClass().getSimpleName() + " " + n; }
    public static Number notDecimal() { return new Weird(); }
    public static String exact(BigDecimal d) { return d.toPlainString(); }
    public static double[] doubles(double[] d) {
        double[] out = d.clone();
        for (int i = 0; i < out.length; ++i) out[i] *= 2;
        return out;
    }
    public static boolean[] flip(boolean[] b) {
        boolean[] out = new boolean[b.length];
        for (int i = 0; i < b.length; ++i) out[i] = !b[i];
        return out;
    }
    public static String[] shout(String[] s) {
        String[] out = new String[s.length];
        for (int i = 0; i < s.length; ++i) out[i] = s[i].toUpperCase();
        return out;
    }
    public static String[] gap() { return new String[] {"a", null}; }
    public static long[] none() { return null; }
    public static long[] mixed() { return new long[] {3, -1}; }
    public static long length(long[] a) { return a.length; }
    public static long[][] grid(long n) {
        long[][] rows = new long[(int) n][];
        for (int i = 0; i < n; ++i) {
            rows[i] = new long[i + 1];
            Arrays.fill(rows[i], i);
        }
        return rows;
    }
    public static String gridText(long[][] g) { return Arrays.deepToString(g); }
    public static String numbers(Number[] n) {
        StringBuilder out = new StringBuilder();
        for (Number x : n) out.append(x.getClass().getSimpleName()).append(' ').append(x).append(';');
        return out.toString();
    }
    public static BigDecimal[] halves(BigDecimal[] d) {
        BigDecimal[] out = new BigDecimal[d.length];
        for (int i = 0; i < d.length; ++i) out[i] = half(d[i]);
        return out;
    }
    public static Object[] keepAll(String[] s) { return s; }
    public static String showAll(Object[] o) { return Arrays.toString(o); }
    public static Context[] both(Context c) { return new Context[] {c, new Context(c.id, "copy", !c.pub)}; }
    public static Channel[] channels(String a, Context c) { return new Channel[] {new Channel(a), new Channel(c)}; }
    public static String currentName() {
        Context current = Context.getCurrent();
        return current == null ? "none" : current.name;
    }
    public static void boom() { throw new IllegalStateException("boom"); }
    public static void silent() { throw new UnsupportedOperationException(); }

    /** Blocks until the test releases it, once it told the test it entered. */
    public static void hold() throws InterruptedException {
        entered.countDown();
        release.await(30, TimeUnit.SECONDS);
    }
    public static boolean awaitEntered() throws InterruptedException { return entered.await(30, TimeUnit.SECONDS); }
    public static void release() { release.countDown(); }

    /** A Number whose text is not a decimal. */
    static final class Weird extends Number {
        private static final long serialVersionUID = 1L;
        public int intValue() { return 0; }
        public long longValue() { return 0; }
        public float floatValue() { return 0; }
        public double doubleValue() { return 0; }
        public String toString() { return "weird"; }
    }
}
