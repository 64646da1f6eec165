package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.Context;
import com.veloq.epl.plugin.Zavuvivivu;

/**
 * A plug-in whose methods call the natives from inside the plug-in call an
 * ROZ monitor makes: the current context is noted in log(), events are sent
 * on, and its one handler (whose events seen() answers) is subscribed under
 * this plug-in's class.
 */
public final class Sending {
    private static final RecordingHandler handler = new RecordingHandler();
    private static final StringBuilder log = new StringBuilder();

    private Sending() {}

    public static void current() {
        Context current = Context.getCurrent();
        synchronized (log) {
            log.append("current ").append(current == null ? "null" : current.getName()).append('\n');
        }
    }

    public static void post(String event, String channel) {
        Zavuvivivu.sendTo(event, channel);
    }

    public static void sendThrice(String event, Context first, Context second) {
        Zavuvivivu.sendTo(event, new Context[] {first, second, first});
    }

    public static void listen(String channel) {
        Zavuvivivu.subscribe(handler, new String[] {channel});
    }

    public static void block() {
        Zavuvivivu.pluginMethodBlocking();
        Zavuvivivu.pluginMethodBlocking();
    }

    public static String log() {
        synchronized (log) {
            return log.toString();
        }
    }

    public static String seen() {
        return handler.seen();
    }
}
