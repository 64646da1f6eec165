package com.veloq.zivo.internal.agenda;

public final class PreparedExpressionBoolean extends PreparedExpressionParameter {
    public boolean value;

    public PreparedExpressionBoolean(int position, boolean value) {
        super(position);
        this.value = value;
    }
}
