package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.annotation.Callback;

/** Two shutdown callbacks: the first one found wins. */
public class TwoCallbacks {
    @Callback(type = Callback.CBType.SHUTDOWN) public static void a() {}
    @Callback(type = Callback.CBType.SHUTDOWN) public static void b() {}
}
