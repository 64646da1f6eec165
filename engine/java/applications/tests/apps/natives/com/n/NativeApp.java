package com.n;

import com.veloq.zivo.Application;
import com.veloq.zivo.Context;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.internal.ZIvo;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.Map;
import java.util.TreeSet;
import java.util.concurrent.CountDownLatch;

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

    /**
     * Starts a thread that asks for the current context (and the engine's time) over and over while the engine runs
     * and shuts down, and returns once it has had one answer. The thread stops at the first null context, or after a
     * minute, and then writes to report what it saw: "null" or "no null", then each distinct context it got as
     * "id name receivesInput", one a line, or the exception that ended it. The virtual machine's shutdown waits for
     * the thread, which is not a daemon.
     */
    public static String watchCurrent(String report) {
        CountDownLatch answered = new CountDownLatch(1);
        Thread watcher = new Thread(() -> {
            StringBuilder seen = new StringBuilder();
            TreeSet<String> contexts = new TreeSet<>();
            long until = System.nanoTime() + 60_000_000_000L;
            try {
                String end = "no null";
                while (System.nanoTime() < until) {
                    ZIvo.getCurrentTime();
                    Context c = ZIvo.getJNICurrentContext();
                    answered.countDown();
                    if (c == null) {
                        end = "null";
                        break;
                    }
                    contexts.add(c.ctxId + " " + c.name + " " + c.receivesInput);
                }
                seen.append(end).append('\n');
                for (String context : contexts) seen.append(context).append('\n');
            } catch (RuntimeException e) {
                seen.append(e).append('\n');
            } finally {
                answered.countDown();
                try {
                    Files.write(Paths.get(report), seen.toString().getBytes(StandardCharsets.UTF_8));
                } catch (IOException e) {
                    // The test finds no report and says so.
                }
            }
        });
        watcher.setDaemon(false);
        watcher.start();
        try {
            answered.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            return e.toString();
        }
        return "";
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
