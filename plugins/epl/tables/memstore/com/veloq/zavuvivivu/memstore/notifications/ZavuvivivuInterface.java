package com.veloq.zavuvivivu.memstore.notifications;

/**
 * The engine's end of row-change notifications. The table plug-in registers the native {@link #sendEventTo}
 * when it starts; until then a call fails with UnsatisfiedLinkError. Tests that run without the engine override
 * it. Any thread may call it.
 */
public class ZavuvivivuInterface {
    /** Sends an event, in the engine's event text form, to the context of that id. */
    public native void sendEventTo(String eventText, long contextId);
}
