// Linked into the static binary only, with the linker's --wrap for each of
// these functions: OpenSSL's calls into its zlib and zstd code land here.
//
// Debian's libcrypto.a is built with both, for TLS certificate compression,
// and references them from its start-up and clean-up code whether or not a
// connection ever compresses, which would put 0.8 MB of libz and libzstd into
// every static binary. These answers are the ones OpenSSL itself gives when
// built without them (as Debian builds it without brotli): no method, so the
// ClientHello offers no certificate compression and a server sends its
// certificates whole. Being --wrap targets, these names are fixed by the
// linker.
#include <openssl/bio.h>
#include <openssl/types.h>

extern "C" {

COMP_METHOD* __wrap_COMP_zlib();
COMP_METHOD* __wrap_COMP_zlib_oneshot();
const BIO_METHOD* __wrap_BIO_f_zlib();
void __wrap_ossl_comp_zlib_cleanup();
COMP_METHOD* __wrap_COMP_zstd();
COMP_METHOD* __wrap_COMP_zstd_oneshot();
const BIO_METHOD* __wrap_BIO_f_zstd();
void __wrap_ossl_comp_zstd_cleanup();

COMP_METHOD* __wrap_COMP_zlib() { return nullptr; }
COMP_METHOD* __wrap_COMP_zlib_oneshot() { return nullptr; }
const BIO_METHOD* __wrap_BIO_f_zlib() { return nullptr; }
void __wrap_ossl_comp_zlib_cleanup() {}
COMP_METHOD* __wrap_COMP_zstd() { return nullptr; }
COMP_METHOD* __wrap_COMP_zstd_oneshot() { return nullptr; }
const BIO_METHOD* __wrap_BIO_f_zstd() { return nullptr; }
void __wrap_ossl_comp_zstd_cleanup() {}

}  // extern "C"
