package com.zl;

import com.veloq.zivo.Event;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;
import com.veloq.zivo.RemoveListener;
import java.util.Arrays;
import org.apache.logging.log4j.LogManager;
import org.apache.logging.log4j.Logger;

/**
 * Writes what it is told to the engine's log, tagged, so a test reads the deliveries there:
 * "<tag> match [names] [events]" and, for the removal-aware kind, "<tag> removed".
 */
public class Reporter implements MatchListener {
    static final Logger LOG = LogManager.getLogger("com.zl");

    final String tag;

    public Reporter(String tag) {
        this.tag = tag;
    }

    @Override
    public void match(EventExpression expression, String[] coassigned, Event[] events) {
        LOG.info(tag + " match " + Arrays.toString(coassigned) + " " + Arrays.toString(events));
    }

    /**
     * A reporter that is also told when the engine removed it; then, as its next word says, it asks for the
     * application's end ("destroy") or fails ("throw").
     */
    public static class Removable extends Reporter implements RemoveListener {
        final String then;

        public Removable(String tag, String then) {
            super(tag);
            this.then = then;
        }

        @Override
        public void removed(EventExpression expression) {
            LOG.info(tag + " removed");
            if (then.equals("destroy")) ListenersApp.instance.destroy();
            if (then.equals("throw")) throw new IllegalStateException(tag + " refused its removal");
        }
    }

    /** A listener whose match fails. */
    public static class Failing implements MatchListener {
        @Override
        public void match(EventExpression expression, String[] coassigned, Event[] events) {
            throw new IllegalStateException("listener refused " + coassigned.length + " events");
        }
    }

    /** Reports whether the two sequences of a pair are one Java array. */
    public static class Sharing implements MatchListener {
        @Override
        public void match(EventExpression expression, String[] coassigned, Event[] events) {
            Pair p = (Pair) events[0];
            LOG.info("pair shared=" + (p.a == p.b) + " " + Arrays.toString(p.a));
        }
    }
}
