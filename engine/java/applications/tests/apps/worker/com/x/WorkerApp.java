package com.x;

import com.veloq.zivo.Application;
import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import java.util.concurrent.CountDownLatch;

/**
 * An application that starts three threads that never end, as a library's worker pool does: "quote-worker", not a
 * daemon, and "quote-feed", which says nothing of it and so is not one either (as the thread that made it is not),
 * both of which the end of the virtual machine would wait for, and "quote-cache", a daemon, which it would not. A tick
 * of "W" starts "quote-on-tick" the same way as "quote-feed", in its listener, and alerts with the tick's price.
 */
public class WorkerApp extends Application {
    private static final CountDownLatch NEVER = new CountDownLatch(1);

    @Override
    public void onLoad() {
        start("quote-worker", false);
        start("quote-cache", true);
        new Thread(WorkerApp::waitForEver, "quote-feed").start();
        new EventExpression("all com.x.Tick(sym = \"W\"):t").addMatchListener((expression, coassigned, events) -> {
            new Thread(WorkerApp::waitForEver, "quote-on-tick").start();
            for (Event e : events) {
                if (e instanceof Tick) new Alert(((Tick) e).sym, ((Tick) e).price).emit("alerts");
            }
        });
    }

    private static void waitForEver() {
        try {
            NEVER.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    private static void start(String name, boolean daemon) {
        Thread thread = new Thread(WorkerApp::waitForEver, name);
        thread.setDaemon(daemon);
        thread.start();
    }
}
