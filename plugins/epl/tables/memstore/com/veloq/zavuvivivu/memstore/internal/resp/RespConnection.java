package com.veloq.zavuvivivu.memstore.internal.resp;

import java.io.BufferedInputStream;
import java.io.BufferedOutputStream;
import java.io.ByteArrayOutputStream;
import java.io.Closeable;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.InetSocketAddress;
import java.net.Socket;
import java.net.SocketTimeoutException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.net.ssl.SSLParameters;
import javax.net.ssl.SSLSocket;
import javax.net.ssl.SSLSocketFactory;

/**
 * One RESP2 connection to one server, authenticated when the settings carry a password. Replies are simple
 * strings (String), errors ({@link RespError}), integers (Long), bulk strings (byte[], null for nil) and arrays
 * (List, null for nil). No size in a reply is trusted: a reply larger than the settings' maxReplyBytes fails with
 * "Reply too large" before anything is allocated for it.
 *
 * <p>A connection is used by one thread at a time. Any failure breaks it: it is closed and never reused.
 */
public final class RespConnection implements Closeable {
    private static final int MAX_DEPTH = 8;

    private final String address;
    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;
    private final int maxReplyBytes;
    private long budget;
    private volatile boolean broken;

    private RespConnection(String address, Socket socket, int maxReplyBytes) throws IOException {
        this.address = address;
        this.socket = socket;
        this.in = new BufferedInputStream(socket.getInputStream(), 16 * 1024);
        this.out = new BufferedOutputStream(socket.getOutputStream(), 16 * 1024);
        this.maxReplyBytes = maxReplyBytes;
    }

    /**
     * Connects to host:port and authenticates, each within the settings' time-out; later replies are waited for
     * readTimeoutMillis (0: without end).
     */
    public static RespConnection open(String address, ClientSettings settings, int readTimeoutMillis) {
        int colon = address.lastIndexOf(':');
        String host = address.substring(0, colon);
        int port = Integer.parseInt(address.substring(colon + 1));
        Socket socket = new Socket();
        try {
            socket.connect(new InetSocketAddress(host, port), settings.timeoutMillis);
            socket.setTcpNoDelay(true);
            // Authentication waits no longer than the time-out, whatever the later replies may.
            socket.setSoTimeout(settings.timeoutMillis);
            if (settings.tls) {
                SSLSocket secure = (SSLSocket) ((SSLSocketFactory) SSLSocketFactory.getDefault())
                        .createSocket(socket, host, port, true);
                SSLParameters parameters = secure.getSSLParameters();
                parameters.setEndpointIdentificationAlgorithm("HTTPS");
                secure.setSSLParameters(parameters);
                secure.startHandshake();
                socket = secure;
            }
        } catch (IOException e) {
            closeQuietly(socket);
            throw new RespException("Cannot connect to " + address + ": " + e.getMessage(), e);
        }
        RespConnection connection;
        try {
            connection = new RespConnection(address, socket, settings.maxReplyBytes);
        } catch (IOException e) {
            closeQuietly(socket);
            throw new RespException("Cannot connect to " + address + ": " + e.getMessage(), e);
        }
        if (settings.password != null) {
            Object reply = connection.call(bytes("AUTH"), settings.password);
            if (reply instanceof RespError) {
                connection.close();
                // The server's text names the failure, never the password.
                throw new RespException("Authentication to " + address + " failed: " + reply);
            }
        }
        try {
            socket.setSoTimeout(readTimeoutMillis);
        } catch (IOException e) {
            connection.close();
            throw new RespException("Cannot connect to " + address + ": " + e.getMessage(), e);
        }
        return connection;
    }

    public String address() {
        return address;
    }

    public boolean isBroken() {
        return broken;
    }

    /** Sends one command and reads its reply (an error reply is returned as a {@link RespError}). */
    public Object call(byte[]... command) {
        send(command);
        flush();
        return read();
    }

    /** Queues one command; {@link #flush} sends what is queued. */
    public void send(byte[]... command) {
        try {
            ByteArrayOutputStream header = new ByteArrayOutputStream(16);
            writeLength(header, '*', command.length);
            header.writeTo(out);
            for (byte[] argument : command) {
                header.reset();
                writeLength(header, '$', argument.length);
                header.writeTo(out);
                out.write(argument);
                out.write('\r');
                out.write('\n');
            }
        } catch (IOException e) {
            throw failure("Cannot send to ", e);
        }
    }

    public void flush() {
        try {
            out.flush();
        } catch (IOException e) {
            throw failure("Cannot send to ", e);
        }
    }

    /** Reads one reply. */
    public Object read() {
        budget = maxReplyBytes;
        try {
            return readValue(0);
        } catch (SocketTimeoutException e) {
            throw failure("Timed out waiting for a reply from ", e);
        } catch (IOException e) {
            throw failure("Lost the connection to ", e);
        } catch (RespException e) {
            broken = true;
            closeQuietly(socket);
            throw e;
        }
    }

    @Override
    public void close() {
        broken = true;
        closeQuietly(socket);
    }

    private RespException failure(String what, IOException e) {
        close();
        return new RespException(what + address + ": " + e.getMessage(), e);
    }

    private Object readValue(int depth) throws IOException {
        int type = readByte();
        switch (type) {
            case '+':
                return readLine();
            case '-':
                return new RespError(readLine());
            case ':':
                return parseLong(readLine());
            case '$': {
                long length = parseLong(readLine());
                if (length < 0) {
                    return null;
                }
                charge(length);
                charge(2);
                byte[] value = new byte[(int) length];
                readFully(value);
                if (readByte() != '\r' || readByte() != '\n') {
                    throw new RespException("Malformed reply from " + address + ": bulk string without its end");
                }
                return value;
            }
            case '*': {
                long count = parseLong(readLine());
                if (count < 0) {
                    return null;
                }
                if (depth >= MAX_DEPTH) {
                    throw new RespException("Malformed reply from " + address + ": arrays nested too deeply");
                }
                // Every element takes at least three bytes.
                if (count > budget / 3) {
                    throw tooLarge();
                }
                List<Object> values = new ArrayList<>((int) count);
                for (long i = 0; i < count; i++) {
                    values.add(readValue(depth + 1));
                }
                return values;
            }
            default:
                throw new RespException("Malformed reply from " + address + ": unknown reply type " + type);
        }
    }

    private RespException tooLarge() {
        return new RespException("Reply too large: more than " + maxReplyBytes + " bytes from " + address);
    }

    private void charge(long bytes) {
        if (bytes > budget) {
            throw tooLarge();
        }
        budget -= bytes;
    }

    private int readByte() throws IOException {
        charge(1);
        int value = in.read();
        if (value < 0) {
            throw new EOFException("closed by the server");
        }
        return value;
    }

    private void readFully(byte[] value) throws IOException {
        int done = 0;
        while (done < value.length) {
            int count = in.read(value, done, value.length - done);
            if (count < 0) {
                throw new EOFException("closed by the server");
            }
            done += count;
        }
    }

    private String readLine() throws IOException {
        ByteArrayOutputStream line = new ByteArrayOutputStream(32);
        while (true) {
            int value = readByte();
            if (value == '\r') {
                if (readByte() != '\n') {
                    throw new RespException("Malformed reply from " + address + ": line without its end");
                }
                return line.toString(StandardCharsets.UTF_8);
            }
            line.write(value);
        }
    }

    private long parseLong(String text) {
        try {
            return Long.parseLong(text);
        } catch (NumberFormatException e) {
            throw new RespException("Malformed reply from " + address + ": not a number");
        }
    }

    private static void writeLength(ByteArrayOutputStream out, char type, int length) {
        out.write(type);
        byte[] digits = Integer.toString(length).getBytes(StandardCharsets.US_ASCII);
        out.write(digits, 0, digits.length);
        out.write('\r');
        out.write('\n');
    }

    static byte[] bytes(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    private static void closeQuietly(Socket socket) {
        try {
            socket.close();
        } catch (IOException e) {
            // Nothing more to release.
        }
    }
}
