package com.zl;

import com.veloq.zivo.Application;
import com.veloq.zivo.EventExpression;
import com.veloq.zivo.PreparedEventExpression;
import com.veloq.zivo.PreparedEventExpressionTemplate;

/**
 * Attaches one listener of each kind the engine's listener tests watch: a disjunction whose other slot stays
 * null, a pair of sequences, one-shot expressions with and without a removal notice (one whose notice destroys
 * the application, one whose notice fails), one whose match fails, and a prepared instance with two parameters
 * bound.
 */
public class ListenersApp extends Application {
    static ListenersApp instance;

    @Override
    public void onLoad() {
        instance = this;
        new EventExpression("all com.zl.Quote(sym = \"N\"):q or all com.zl.Other():o")
                .addMatchListener(new Reporter("either"));
        new EventExpression("all com.zl.Pair():p").addMatchListener(new Reporter.Sharing());
        new EventExpression("com.zl.Quote(sym = \"R\"):q").addMatchListener(new Reporter.Removable("once", ""));
        new EventExpression("com.zl.Quote(sym = \"P\"):q").addMatchListener(new Reporter("plain"));
        new EventExpression("com.zl.Quote(sym = \"D\"):q").addMatchListener(new Reporter.Removable("ending", "destroy"));
        new EventExpression("com.zl.Quote(sym = \"E\"):q")
                .addMatchListener(new Reporter.Removable("refusing", "throw"));
        new EventExpression("all com.zl.Quote(sym = \"F\"):q").addMatchListener(new Reporter.Failing());
        PreparedEventExpression bound =
                new PreparedEventExpressionTemplate("all com.zl.Quote(sym = ?, px > ?):q").getInstance();
        bound.setString(0, "T");
        bound.setInteger(1, 5);
        bound.addMatchListener(new Reporter("prepared"));
        Reporter.LOG.info("listeners ready");
    }
}
