#pragma once
// The OpenSSL BIO a TLS stream reads and writes its socket through.

typedef struct bio_st BIO;

// A BIO over the non-blocking socket (not owned, never closed by the BIO). Unlike OpenSSL's own
// socket BIO it sends with MSG_NOSIGNAL, so a peer that closed never raises SIGPIPE. Would-block
// becomes a retry, which SSL reports as want-read / want-write. Null when out of memory.
BIO* NewTlsSocketBio(int hSocket);
