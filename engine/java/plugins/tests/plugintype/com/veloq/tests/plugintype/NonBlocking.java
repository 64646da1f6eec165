package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.annotation.NoBlock;

/** Every method non-blocking through the class's annotation. */
@NoBlock
public class NonBlocking {
    public static long first() { return 1; }
    public static Object chunkResult() { return null; }
}
