package com.za;

import com.veloq.zivo.EventExpression;

/** An expression equal to every other of the same text: the engine must still tell them apart. */
public class SameText extends EventExpression {
    public SameText(String expression) {
        super(expression);
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof SameText && ((SameText) other).expression.equals(expression);
    }

    @Override
    public int hashCode() {
        return expression.hashCode();
    }
}
