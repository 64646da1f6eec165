package com.veloq.zivo;

/** One instance of a prepared template, its parameters bound. */
public class PreparedEventExpression {
    public final PreparedEventExpressionTemplate template;

    public PreparedEventExpression(PreparedEventExpressionTemplate template) {
        this.template = template;
    }
}
