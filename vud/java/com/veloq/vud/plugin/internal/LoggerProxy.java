package com.veloq.vud.plugin.internal;

/**
 * Java code of adapter plug-ins logs into the adapter process's common
 * logger through these natives, which the adapter library registers when it
 * starts the virtual machine. Levels: 1 OFF to 9 TRACE.
 */
public final class LoggerProxy {
    private LoggerProxy() {}

    public static native void log(int level, String message);

    public static native int getLogLevel();

    public static boolean isEnabled(int level) {
        return getLogLevel() >= level;
    }
}
