// Linked into the static binary only: the librtmp functions that Debian's
// libcurl.a calls, answered as a librtmp that cannot connect would.
//
// Debian builds libcurl with librtmp for the rtmp:// schemes. grouppost
// limits libcurl to http and https, so these functions are never called.
// librtmp's archive would bring GnuTLS, nettle and gmp into the binary, a
// second TLS library beside OpenSSL, so the calls are answered here
// instead: no session can be allocated, which libcurl reports as out of
// memory, and every later step fails. The signatures are those of the
// headers libcurl was built against (librtmp-dev, which
// libcurl4-openssl-dev depends on).
#include <librtmp/rtmp.h>

extern "C" {

RTMP* RTMP_Alloc() { return nullptr; }
void RTMP_Init(RTMP*) {}
void RTMP_Free(RTMP*) {}
void RTMP_Close(RTMP*) {}
void RTMP_SetBufferMS(RTMP*, int) {}
int RTMP_SetupURL(RTMP*, char*) { return FALSE; }
int RTMP_Connect1(RTMP*, RTMPPacket*) { return FALSE; }
int RTMP_ConnectStream(RTMP*, int) { return FALSE; }
int RTMP_Read(RTMP*, char*, int) { return -1; }
int RTMP_Write(RTMP*, const char*, int) { return -1; }

}  // extern "C"
