package com.veloq.epl.plugin;

/**
 * What the Java code of an ROZ plug-in asks of the engine that hosts it:
 * sending events given in the engine's event text form, declaring that the
 * current call may block, and subscribing handlers to channels. Every method
 * is bound to the engine when it starts its virtual machine; failures are
 * raised as Java exceptions (RuntimeException with the engine's message, or
 * NullPointerException for missing arguments).
 */
public final class Zavuvivivu {
    private Zavuvivivu() {}

    /** Sends an event to every subscriber of a channel; nothing when it has none. */
    public static native void sendTo(String event, String channel);

    /** Sends an event to one context. */
    public static native void sendTo(String event, Context context);

    /** Sends an event once to each distinct context of the array. */
    public static native void sendTo(String event, Context[] contexts);

    /** Declares that the current plug-in call may block its thread. */
    public static native void pluginMethodBlocking();

    /** Subscribes a handler to channels; repeated subscriptions add up. */
    public static native void subscribe(EventHandler handler, String[] channels);

    /** Removes channels from a handler's subscriptions. */
    public static native void unsubscribe(EventHandler handler, String[] channels);

    /** Removes every subscription of a handler. */
    public static native void unsubscribe(EventHandler handler);
}
