/* Blocking IPv4 TCP sockets for the plain C parts of the system: connect to a
 * host and port, listen and accept, read a buffer or a text line, write a
 * text or a buffer. Sockets are plain file descriptors.
 *
 * Every function that can fail returns null on success and otherwise an
 * allocated error text for the caller to report and release with vq_free.
 * No function ends the process: a peer that closes or misbehaves gives an
 * error text, and writing to a closed peer raises no SIGPIPE. Ports are in
 * host byte order, 0 to 65535; another number fails as the connect or bind
 * would. Sockets are not inherited by programs the process executes.
 *
 * Thread safety: the functions keep no state. One socket should be read by
 * one thread and written by one thread at a time. */
#ifndef VQCOMMON_VQ_SOCKET_H
#define VQCOMMON_VQ_SOCKET_H

#include "vq_buffer.h"
#include "vq_export.h"

VQ_BEGIN_DECLS

/* Longest line vq_socketReadLine accepts, in bytes received before the
 * newline (carriage returns included). */
#define VQ_SOCKET_MAX_LINE (1024u * 1024u)

/* Nothing to prepare or release on this platform; vq_socketInit returns 0. */
VQ_COMMON_API int vq_socketInit(void);
VQ_COMMON_API void vq_socketCleanup(void);

/* Connects a new socket to host:port and stores it in *sock. host is a
 * dotted IPv4 address or a name to look up (a thread-safe look-up; the first
 * IPv4 address is used); null means "127.0.0.1". Errors:
 * "Failed to resolve hostname.", "Failed to create network socket.",
 * "Failed to connect to host." (the reason is logged at DEBUG). */
VQ_COMMON_API char* vq_socketConnect(const char* host, int port, int* sock);

/* A socket listening on every local IPv4 address at port (0 lets the system
 * choose; getsockname tells which), stored in *sock. SO_REUSEADDR is set,
 * which lets a restarted server bind while old connections linger but not
 * two listeners share a port. Errors: "Failed to create listening socket.",
 * "Failed to set SO_REUSEADDR option.", "Failed to bind listening socket.",
 * "Failed to listen on listening socket."; the new socket is then closed. */
VQ_COMMON_API char* vq_createListeningSocket(int port, int* sock);

/* Waits for one connection on listenSock and stores it in *sock, with send
 * and receive time-outs of 10 seconds. Errors: "Failed to listen on
 * listening socket." (listenSock cannot listen; it stays open) and "The
 * accept() call failed". */
VQ_COMMON_API char* vq_socketAccept(int listenSock, int* sock);

/* Receives what is there, up to *size bytes, into buffer and stores the
 * count in *size. A *size of 0 returns at once. Errors: "Network connection
 * lost." when the peer has closed, otherwise the system's error text (a
 * receive time-out gives "Resource temporarily unavailable"). */
VQ_COMMON_API char* vq_socketReadBuffer(int sock, unsigned* size, void* buffer);

/* Receives one line and appends it, without the newline and without
 * carriage returns, to line; bytes after the newline stay in the socket.
 * Errors: "Network connection lost." (what arrived before stays appended),
 * the system's error text, or "Line longer than 1048576 bytes." when more
 * than VQ_SOCKET_MAX_LINE bytes arrived without a newline (the first
 * VQ_SOCKET_MAX_LINE stay appended; the connection is then in mid-line and
 * best closed). */
VQ_COMMON_API char* vq_socketReadLine(int sock, CStringBuffer* line);

/* Sends all of text (without terminator; null sends nothing). */
VQ_COMMON_API char* vq_socketWrite(int sock, const char* text);
/* Sends all length bytes of data. */
VQ_COMMON_API char* vq_socketWriteBuffer(int sock, unsigned length, const void* data);

/* Closes the descriptor; the result of close. */
VQ_COMMON_API int vq_socketClose(int sock);

VQ_END_DECLS

#endif
