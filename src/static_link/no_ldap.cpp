// Linked into the static binary only: the OpenLDAP functions that Debian's
// libcurl.a calls, answered as an LDAP library without a connection would.
//
// Debian builds libcurl with OpenLDAP for the ldap:// and ldaps:// schemes.
// grouppost limits libcurl to http and https, so these functions are never
// called. OpenLDAP's archives would bring GnuTLS and SASL into the binary,
// so the calls are answered here instead: nothing can be parsed, opened or
// sent (LDAP_NOT_SUPPORTED, or the failure value of the call), nothing is
// handed back, and the frees, having nothing to free, do nothing. The
// signatures are those of the headers libcurl was built against
// (libldap-dev, which libcurl4-openssl-dev depends on).
#include <lber.h>
#include <ldap.h>
#include <openldap.h>

extern "C" {

// OpenLDAP's private call for a scheme's protocol (ldap_pvt.h, which it
// does not install); -1 is its "no such scheme".
int ldap_pvt_url_scheme2proto(const char* scheme);

int ldap_pvt_url_scheme2proto(const char*) { return -1; }

int ldap_url_parse(const char*, LDAPURLDesc** ludpp) {
  if (ludpp != nullptr) *ludpp = nullptr;
  return LDAP_URL_ERR_BADSCHEME;
}
void ldap_free_urldesc(LDAPURLDesc*) {}

int ldap_init_fd(ber_socket_t, int, const char*, LDAP** ldp) {
  if (ldp != nullptr) *ldp = nullptr;
  return LDAP_NOT_SUPPORTED;
}

// The one text for every code: the code can only be one of these stubs'.
char* ldap_err2string(int) {
  static char text[] = "LDAP is not supported by this binary";
  return text;
}

int ldap_get_option(LDAP*, int, void*) { return LDAP_OPT_ERROR; }
int ldap_set_option(LDAP*, int, const void*) { return LDAP_OPT_ERROR; }

int ldap_start_tls(LDAP*, LDAPControl**, LDAPControl**, int*) {
  return LDAP_NOT_SUPPORTED;
}
int ldap_sasl_bind(LDAP*, const char*, const char*, berval*, LDAPControl**,
                   LDAPControl**, int*) {
  return LDAP_NOT_SUPPORTED;
}
int ldap_search_ext(LDAP*, const char*, int, const char*, char**, int,
                    LDAPControl**, LDAPControl**, timeval*, int, int*) {
  return LDAP_NOT_SUPPORTED;
}
int ldap_abandon_ext(LDAP*, int, LDAPControl**, LDAPControl**) {
  return LDAP_NOT_SUPPORTED;
}
int ldap_unbind_ext(LDAP*, LDAPControl**, LDAPControl**) {
  return LDAP_NOT_SUPPORTED;
}

// No result ever arrives: -1 is the call's failure.
int ldap_result(LDAP*, int, int, timeval*, LDAPMessage** result) {
  if (result != nullptr) *result = nullptr;
  return -1;
}
int ldap_msgtype(LDAPMessage*) { return -1; }
int ldap_msgfree(LDAPMessage*) { return -1; }

int ldap_parse_result(LDAP*, LDAPMessage*, int* errcodep, char** matcheddnp,
                      char** diagmsgp, char*** referralsp,
                      LDAPControl*** serverctrls, int) {
  if (errcodep != nullptr) *errcodep = LDAP_NOT_SUPPORTED;
  if (matcheddnp != nullptr) *matcheddnp = nullptr;
  if (diagmsgp != nullptr) *diagmsgp = nullptr;
  if (referralsp != nullptr) *referralsp = nullptr;
  if (serverctrls != nullptr) *serverctrls = nullptr;
  return LDAP_NOT_SUPPORTED;
}
int ldap_parse_sasl_bind_result(LDAP*, LDAPMessage*, berval** servercredp,
                                int) {
  if (servercredp != nullptr) *servercredp = nullptr;
  return LDAP_NOT_SUPPORTED;
}
int ldap_get_dn_ber(LDAP*, LDAPMessage*, BerElement** berout, berval* dn) {
  if (berout != nullptr) *berout = nullptr;
  if (dn != nullptr) *dn = berval{0, nullptr};
  return LDAP_NOT_SUPPORTED;
}
int ldap_get_attribute_ber(LDAP*, LDAPMessage*, BerElement*, berval* attr,
                           berval** vals) {
  if (attr != nullptr) *attr = berval{0, nullptr};
  if (vals != nullptr) *vals = nullptr;
  return LDAP_NOT_SUPPORTED;
}
void ldap_memfree(void*) {}

int ber_sockbuf_add_io(Sockbuf*, Sockbuf_IO*, int, void*) { return -1; }
void ber_free(BerElement*, int) {}
void ber_bvfree(berval*) {}
void ber_memfree(void*) {}
void ber_memvfree(void**) {}

}  // extern "C"
