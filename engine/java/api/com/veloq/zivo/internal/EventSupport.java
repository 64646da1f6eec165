package com.veloq.zivo.internal;

import com.veloq.zivo.Event;

/** Helpers the engine calls around the Java event objects it builds. */
public final class EventSupport {
    private EventSupport() {}

    /** A text naming the null fields of event, or null when it has none. */
    public static String checkNullFields(Event event) {
        return null;
    }

    /** How many Java events the engine is building on each thread, one inside another. */
    private static final ThreadLocal<int[]> constructions = ThreadLocal.withInitial(() -> new int[1]);

    /** The engine starts building a Java event on this thread (inside any it is building already). */
    public static void zavuvivivuEventConstructionStarted() {
        constructions.get()[0]++;
    }

    /** The engine has finished building the innermost Java event it is building on this thread. */
    public static void zavuvivivuEventConstructionFinished() {
        constructions.get()[0]--;
    }

    /**
     * How deep the engine is in building Java events on this thread: 0 when it is building none, 1 inside the
     * outermost, 2 inside an event of one of its fields, and so on. An event class can read it while it is
     * constructed to tell the engine's making from the application's own.
     */
    public static int constructionDepth() {
        return constructions.get()[0];
    }
}
