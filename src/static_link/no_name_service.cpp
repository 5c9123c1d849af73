// Linked into the static binary only, with the linker's --wrap for each of
// these functions: every call to one of them from the archives lands here.
//
// In a static glibc these lookups go through the name-service switch, which
// loads the NSS modules that the machine's nsswitch.conf names: shared
// objects built against that machine's glibc, not the one linked in, a known
// way to crash. Names are resolved by c-ares, which reads /etc/hosts and
// /etc/resolv.conf itself (cares_getaddrinfo.cpp answers getaddrinfo). The
// callers left are code that grouppost never runs: OpenSSL's own connect
// and accept BIOs (libcurl drives the socket itself), c-ares's service-name
// lookups (cares_getaddrinfo.cpp hands c-ares only a port in digits, marked
// ARES_AI_NUMERICSERV, and refuses any other service) and libcurl's search
// for the home folder's .netrc when HOME is unset (grouppost reads no
// .netrc). Should one ever run, it gets a plain
// failure rather than the switch. Being --wrap targets, these names are
// fixed by the linker.
#include <netdb.h>
#include <pwd.h>

extern "C" {

int __wrap_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*,
                       socklen_t, int);
hostent* __wrap_gethostbyname(const char*);
servent* __wrap_getservbyname(const char*, const char*);
int __wrap_getservbyname_r(const char*, const char*, servent*, char*, size_t,
                           servent**);
int __wrap_getservbyport_r(int, const char*, servent*, char*, size_t,
                           servent**);
int __wrap_getpwuid_r(uid_t, passwd*, char*, size_t, passwd**);

int __wrap_getnameinfo(const sockaddr*, socklen_t, char*, socklen_t, char*,
                       socklen_t, int) {
  return EAI_FAIL;
}

hostent* __wrap_gethostbyname(const char*) {
  h_errno = NO_RECOVERY;
  return nullptr;
}

servent* __wrap_getservbyname(const char*, const char*) { return nullptr; }

// c-ares 1.34 (Debian 13) looks service names up with the reentrant call.
int __wrap_getservbyname_r(const char*, const char*, servent*, char*, size_t,
                           servent** result) {
  *result = nullptr;
  return 0;  // no error, no entry: "not found"
}

int __wrap_getservbyport_r(int, const char*, servent*, char*, size_t,
                           servent** result) {
  *result = nullptr;
  return 0;  // no error, no entry: "not found"
}

int __wrap_getpwuid_r(uid_t, passwd*, char*, size_t, passwd** result) {
  *result = nullptr;
  return 0;  // no error, no entry: "not found"
}

}  // extern "C"
