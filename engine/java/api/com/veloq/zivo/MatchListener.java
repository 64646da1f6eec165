package com.veloq.zivo;

/** Called when an embedded event expression matches. */
public interface MatchListener {
    void match(EventExpression expression, String[] coassigned, Event[] events);
}
