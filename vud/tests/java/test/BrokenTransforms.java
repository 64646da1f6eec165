package test;

import com.veloq.vud.plugin.TransformInterface;

/** Transform classes that each break one rule of the transform contract. */
public final class BrokenTransforms {
    private BrokenTransforms() {}

    /** Declares only another interface. */
    public static class OtherInterface implements Runnable {
        @Override
        public void run() {}

        public String transform(String value, String options) {
            return value;
        }
    }

    /** Inherits the interface from its superclass but declares none itself. */
    public static class Inherited extends Rot13 {}

    public static class ReturnsNull implements TransformInterface {
        @Override
        public String transform(String value, String options) {
            return null;
        }
    }

    public static class Throws implements TransformInterface {
        @Override
        public String transform(String value, String options) {
            throw new IllegalStateException("cannot transform " + value);
        }
    }

    public static class NoDefaultConstructor implements TransformInterface {
        public NoDefaultConstructor(String unused) {}

        @Override
        public String transform(String value, String options) {
            return value;
        }
    }
}
