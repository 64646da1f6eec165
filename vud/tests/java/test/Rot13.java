package test;

import com.veloq.vud.plugin.TransformInterface;

/** Rotates letters by 13; options, when not empty, are appended after a "|"; a null value gives "null-value". */
public class Rot13 implements TransformInterface {
    @Override
    public String transform(String value, String options) {
        if (value == null) return "null-value";
        StringBuilder out = new StringBuilder(value.length());
        for (char c : value.toCharArray()) {
            if (c >= 'a' && c <= 'z') c = (char) ('a' + (c - 'a' + 13) % 26);
            else if (c >= 'A' && c <= 'Z') c = (char) ('A' + (c - 'A' + 13) % 26);
            out.append(c);
        }
        return options == null || options.isEmpty() ? out.toString() : out + "|" + options;
    }
}
