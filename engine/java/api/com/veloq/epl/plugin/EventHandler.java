package com.veloq.epl.plugin;

/**
 * Receives the events sent to the channels it is subscribed to (see
 * Zavuvivivu.subscribe), one call per event, in the engine's event text form
 * with the channel it was sent on.
 */
public interface EventHandler {
    void handleEvent(String event, String channel);
}
