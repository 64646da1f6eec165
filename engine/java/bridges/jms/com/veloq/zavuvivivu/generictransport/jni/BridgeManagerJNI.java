package com.veloq.zavuvivivu.generictransport.jni;

/**
 * The engine's bridge managers as the Java side reaches them. The engine makes the one instance when it starts its
 * Java transports; {@link #getInstance} hands it out. A failure inside the engine is thrown here as a Java exception
 * (a reliable bridge without persistence as IllegalArgumentException).
 */
public final class BridgeManagerJNI {
    private static volatile BridgeManagerJNI instance;

    public BridgeManagerJNI() {
        instance = this;
    }

    /** The instance the engine made; null before the engine started its Java transports. */
    public static BridgeManagerJNI getInstance() {
        return instance;
    }

    /** False when an input bridge of that name exists already. */
    public native boolean scheduleCreateInputBridge(String name, String configuration, boolean reliable,
            boolean isStatic);

    /** False when no input bridge of that name exists; else its pending destruction is announced when safe. */
    public native boolean scheduleDestroyInputBridge(String name);

    /** Drops the input bridge after its pending destruction was announced; finalEvent, when not empty, is sent first. */
    public native void destroyInputBridge(String name, String finalEvent);

    public native boolean scheduleCreateOutputBridge(String name, String configuration, boolean reliable,
            boolean isStatic);

    public native boolean scheduleDestroyOutputBridge(String name);

    public native void destroyOutputBridge(String name, String finalEvent);

    /** Identifiers count from 1 in each direction and survive a restart when persistence is on. */
    public native long allocateInputId();

    public native long allocateOutputId();
}
