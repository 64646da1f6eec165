package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.annotation.Callback;

/** A shutdown callback with a result: kept as a method, not as the callback. */
public class BadCallback {
    @Callback(type = Callback.CBType.SHUTDOWN) public static long stop() { return 0; }
}
