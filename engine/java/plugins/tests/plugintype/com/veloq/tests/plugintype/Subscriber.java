package com.veloq.tests.plugintype;

import com.veloq.epl.plugin.Context;
import com.veloq.epl.plugin.EventHandler;
import com.veloq.epl.plugin.Zavuvivivu;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;

/** Subscribes a handler from a plug-in method and records what reaches it. */
public class Subscriber {
    public static final List<String> seen = Collections.synchronizedList(new ArrayList<>());
    public static volatile String callerName = "";
    private static final EventHandler handler = (event, channel) -> seen.add(channel + ": " + event);

    public static void listen(String channel) { Zavuvivivu.subscribe(handler, new String[] {channel}); }
    public static long seenCount() { return seen.size(); }

    /** Records the name of the context the call came from. */
    public static void recordCaller() {
        Context current = Context.getCurrent();
        callerName = current == null ? "none" : current.name;
    }
}
