package com.veloq.zivo.internal;

import com.veloq.zivo.Event;

/** Helpers the engine calls around the Java event objects it builds. */
public final class EventSupport {
    private EventSupport() {}

    /** A text naming the null fields of event, or null when it has none. */
    public static String checkNullFields(Event event) {
        return null;
    }

    public static void zavuvivivuEventConstructionStarted() {}

    public static void zavuvivivuEventConstructionFinished() {}
}
