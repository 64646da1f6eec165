package com.b;

import com.veloq.zivo.Application;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.MatchListener;

/**
 * Listens for every Five of "ACME" and does nothing with it, so a match costs only its delivery; Fives of other
 * symbols pass it by. The expression and the listener are kept where a benchmark finds them, to call the same
 * listener by hand.
 */
public class FiveApp extends Application {
    public static EventExpression expression;
    public static MatchListener listener;

    @Override
    public void onLoad() {
        expression = new EventExpression("all com.b.Five(sym = \"ACME\"):f");
        listener = (e, coassigned, events) -> {};
        expression.addMatchListener(listener);
    }
}
