package com.x;

import com.veloq.zivo.Application;
import java.util.concurrent.CountDownLatch;

/**
 * An application that starts two threads that never end, as a library's worker pool does: "quote-worker", not a
 * daemon, which the end of the virtual machine would wait for, and "quote-cache", a daemon, which it would not.
 */
public class WorkerApp extends Application {
    private static final CountDownLatch NEVER = new CountDownLatch(1);

    @Override
    public void onLoad() {
        start("quote-worker", false);
        start("quote-cache", true);
    }

    private static void start(String name, boolean daemon) {
        Thread thread = new Thread(() -> {
            try {
                NEVER.await();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }, name);
        thread.setDaemon(daemon);
        thread.start();
    }
}
