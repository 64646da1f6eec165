package com.veloq.zavuvivivu.memstore.internal.resp;

import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;

/** A Lua script run by its SHA1 (EVALSHA); the client loads it on a server that does not know it yet. */
public final class Script {
    final byte[] text;
    final byte[] sha;

    public Script(String text) {
        this.text = text.getBytes(StandardCharsets.UTF_8);
        try {
            StringBuilder hex = new StringBuilder();
            for (byte b : MessageDigest.getInstance("SHA-1").digest(this.text)) {
                hex.append(String.format("%02x", b));
            }
            this.sha = hex.toString().getBytes(StandardCharsets.US_ASCII);
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException(e);
        }
    }
}
