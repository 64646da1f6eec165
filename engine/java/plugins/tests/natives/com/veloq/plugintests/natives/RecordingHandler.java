package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.Context;
import com.veloq.epl.plugin.EventHandler;
import java.util.ArrayList;
import java.util.List;

/**
 * Keeps each event it is handed as "text|channel|context", the context being
 * what Context.getCurrent() answered during the call ("null" for none).
 */
public class RecordingHandler implements EventHandler {
    private final List<String> seen = new ArrayList<>();

    @Override
    public void handleEvent(String event, String channel) {
        Context current = Context.getCurrent();
        synchronized (seen) {
            seen.add(event + "|" + channel + "|" + (current == null ? "null" : current.getName()));
        }
    }

    /** What it has been handed so far, one event a line. */
    public String seen() {
        synchronized (seen) {
            return String.join("\n", seen);
        }
    }
}
