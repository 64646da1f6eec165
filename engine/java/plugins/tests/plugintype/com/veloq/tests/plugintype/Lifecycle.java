package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.Zavuvivivu;
import com.veloq.epl.plugin.annotation.Callback;

/**
 * A shutdown callback that counts its runs, fails its first run when asked
 * and tries to send an event, recording why it could not.
 */
public class Lifecycle {
    public static int stops;
    public static boolean failFirst;
    public static String sendFailure = "";

    @Callback(type = Callback.CBType.SHUTDOWN)
    public static void stop() {
        ++stops;
        try {
            Zavuvivivu.sendTo("Tick(1)", "c");
        } catch (RuntimeException e) {
            sendFailure = e.getMessage();
        }
        if (failFirst) {
            failFirst = false;
            throw new IllegalStateException("not yet");
        }
    }

    public static long stops() { return stops; }
}
