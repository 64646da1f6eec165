package com.n;

import com.veloq.zivo.Application;
import com.veloq.zivo.Context;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.internal.ZIvo;
import java.util.Map;

/**
 * Delivers events to contexts the way an application does: from a thread of its own (the static calls below, which
 * the test makes) and from a listener on the main context, which answers every Ping tagged "go" with a Ping tagged
 * "listener" of the same number, sent to the contexts of {@link #listenerTargets}. Each call answers "" or the
 * exception its thread saw, as Throwable.toString() gives it.
 */
public class NativeApp extends Application {
    /** Where the listener delivers; set by the test before it sends a "go". */
    public static volatile Context[] listenerTargets = new Context[0];
    /** What the listener's last delivery raised ("" for nothing). */
    public static volatile String listenerRaised = "";

    @Override
    public void onLoad() {
        new EventExpression("all com.n.Ping(tag = \"go\"):p").addMatchListener((expression, coassigned, events) -> {
            for (Event e : events) {
                try {
                    new Ping("listener", ((Ping) e).n).enqueueTo(listenerTargets);
                    listenerRaised = "";
                } catch (RuntimeException raised) {
                    listenerRaised = raised.toString();
                }
            }
        });
    }

    /** Event.enqueueTo(Context) of a Ping. A null tag is a field the event may not hold. */
    public static String ping(String tag, long n, Context target) {
        return onOwnThread(() -> new Ping(tag, n).enqueueTo(target));
    }

    /** Event.enqueueTo(Context[]) of a Ping; targets may be null or hold nulls. */
    public static String pingAll(String tag, long n, Context[] targets) {
        return onOwnThread(() -> new Ping(tag, n).enqueueTo(targets));
    }

    /** A Ping whose notes hold a key of the wrong class, which the engine refuses to convert. */
    @SuppressWarnings({"unchecked", "rawtypes"})
    public static String badNote(Context target) {
        Ping ping = new Ping("bad", 1);
        ((Map) ping.notes).put("one", "first");
        return onOwnThread(() -> ping.enqueueTo(target));
    }

    /** An event of a class the engine has no mapping for. */
    public static String stray(Context target) {
        return onOwnThread(() -> new Stray().enqueueTo(target));
    }

    /** The framework's native as the events call it, with arguments they never pass. */
    public static String raw(boolean withEvent, Context source, Context target, String application) {
        Event event = withEvent ? new Ping("raw", 1) : null;
        return onOwnThread(() -> ZIvo.enqueueTo(event, source, target, application));
    }

    /** As raw, for the array form. */
    public static String rawAll(boolean withEvent, Context[] targets, String application) {
        Event event = withEvent ? new Ping("raw", 1) : null;
        return onOwnThread(() -> ZIvo.enqueueToSequence(event, null, targets, application));
    }

    /** The current context as a thread of the application sees it: "id name receivesInput". */
    public static String current() {
        String[] seen = new String[1];
        String raised = onOwnThread(() -> {
            Context c = ZIvo.getJNICurrentContext();
            seen[0] = c.ctxId + " " + c.name + " " + c.receivesInput;
        });
        return raised.isEmpty() ? seen[0] : raised;
    }

    private static String onOwnThread(Runnable call) {
        String[] raised = {""};
        Thread own = new Thread(() -> {
            try {
                call.run();
            } catch (RuntimeException e) {
                raised[0] = e.toString();
            }
        });
        own.start();
        try {
            own.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return e.toString();
        }
        return raised[0];
    }
}
