package com.veloq.plugintests.natives;

import com.veloq.epl.plugin.annotation.NoBlock;

/** A handler whose handleEvent alone is declared never to block. */
public class QuietMethodHandler extends RecordingHandler {
    @NoBlock
    @Override
    public void handleEvent(String event, String channel) {
        super.handleEvent(event, channel);
    }
}
