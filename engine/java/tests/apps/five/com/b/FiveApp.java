package com.b;

import com.veloq.zivo.Application;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;

/**
 * Listens for every Five and does nothing with it, so a match costs only its delivery. The expression and the
 * listener are kept where a benchmark finds them, to call the same listener by hand.
 */
public class FiveApp extends Application {
    public static EventExpression expression;
    public static MatchListener listener;

    @Override
    public void onLoad() {
        expression = new EventExpression("com.b.Five()");
        listener = (e, coassigned, events) -> {};
        expression.addMatchListener(listener);
    }
}
