package com.veloq.zivo.internal;

import com.veloq.zivo.Context;
import com.veloq.zivo.Event;

/**
 * The framework object of Java applications: the engine makes one and asks it for applications. The natives are
 * registered by the engine when it starts its Java side.
 */
public final class ZIvo {
    private static final ThreadLocal<Boolean> PROCESSING = ThreadLocal.withInitial(() -> Boolean.FALSE);

    public ZIvo() {}

    public ZIvoApplication createApp() {
        return new ZIvoApplication();
    }

    public void destroyApp(ZIvoApplication application) {
        application.unload();
    }

    /** The loaded application of that name, or null. */
    public ZIvoApplication getNamedApplication(String name) {
        return ZIvoApplication.named(name);
    }

    /** Marks the calling thread as an engine worker about to run a batch of a context. */
    public static void setProcessingThread() {
        PROCESSING.set(Boolean.TRUE);
    }

    /** Whether the calling thread runs the engine's contexts. */
    public static boolean isProcessingThread() {
        return PROCESSING.get();
    }

    public static native double getCurrentTime();

    public static native String vq_toDateString(double time);

    public static native void enqueue(String event);

    public static native void enqueueTo(Event event, Context source, Context target, String channel);

    public static native void enqueueToSequence(Event event, Context source, Context[] targets, String channel);

    /** The engine's main context; null once the engine has shut it down. */
    public static native Context getJNICurrentContext();
}
