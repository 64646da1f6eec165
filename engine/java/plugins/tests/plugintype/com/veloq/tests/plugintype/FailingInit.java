package com.veloq.tests.plugintype;

/** A plug-in whose static initialiser fails. */
public class FailingInit {
    static final long START = fail();

    static long fail() { throw new IllegalStateException("no start"); }

    public static long value() { return START; }
}
