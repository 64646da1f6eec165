package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.Zavuvivivu;

/**
 * A handler that acts on the engine from inside handleEvent: "Leave" drops
 * its own subscriptions, "Fail" throws, "Forward(x)" sends "Tick(x)" on to
 * the channel "forwarded"; it records every event it is handed.
 */
public class ReentrantHandler extends RecordingHandler {
    @Override
    public void handleEvent(String event, String channel) {
        super.handleEvent(event, channel);
        if (event.startsWith("Leave")) {
            Zavuvivivu.unsubscribe(this);
        } else if (event.startsWith("Fail")) {
            throw new IllegalStateException("refused " + event);
        } else if (event.startsWith("Forward(")) {
            Zavuvivivu.sendTo("Tick" + event.substring("Forward".length()), "forwarded");
        }
    }
}
