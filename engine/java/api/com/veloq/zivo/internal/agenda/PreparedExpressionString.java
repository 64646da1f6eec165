package com.veloq.zivo.internal.agenda;

public final class PreparedExpressionString extends PreparedExpressionParameter {
    public String value;

    public PreparedExpressionString(int position, String value) {
        super(position);
        this.value = value;
    }
}
