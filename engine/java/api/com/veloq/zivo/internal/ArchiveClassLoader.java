package com.veloq.zivo.internal;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.util.HashMap;
import java.util.Map;
import java.util.jar.JarEntry;
import java.util.jar.JarInputStream;
import java.util.jar.Manifest;

/**
 * The class loader of one application: its classes and resources come from the archive's bytes as the engine
 * received them, so nothing of the archive is written to disk. The framework's classes come from the parent.
 */
final class ArchiveClassLoader extends ClassLoader {
    private final Map<String, byte[]> entries = new HashMap<>();
    private final Manifest manifest;

    ArchiveClassLoader(byte[] archive, ClassLoader parent) throws IOException {
        super(parent);
        try (JarInputStream in = new JarInputStream(new ByteArrayInputStream(archive))) {
            manifest = in.getManifest();
            if (manifest == null) throw new IOException("The archive has no manifest");
            for (JarEntry entry = in.getNextJarEntry(); entry != null; entry = in.getNextJarEntry()) {
                if (!entry.isDirectory()) entries.put(entry.getName(), in.readAllBytes());
            }
        }
    }

    Manifest manifest() {
        return manifest;
    }

    /** The resource's text (UTF-8); IOException when the archive has no such entry. */
    String text(String resource) throws IOException {
        byte[] bytes = entries.get(resource);
        if (bytes == null) throw new IOException("The archive has no resource " + resource);
        return new String(bytes, java.nio.charset.StandardCharsets.UTF_8);
    }

    @Override
    protected Class<?> findClass(String name) throws ClassNotFoundException {
        byte[] bytes = entries.get(name.replace('.', '/') + ".class");
        if (bytes == null) throw new ClassNotFoundException(name);
        return defineClass(name, bytes, 0, bytes.length);
    }

    @Override
    public InputStream getResourceAsStream(String name) {
        byte[] bytes = entries.get(name);
        return bytes != null ? new ByteArrayInputStream(bytes) : super.getResourceAsStream(name);
    }
}
