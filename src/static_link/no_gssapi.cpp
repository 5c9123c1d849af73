// Linked into the static binary only: the GSSAPI functions that Debian's
// libcurl.a calls, answered as a GSSAPI library with no mechanism would.
//
// Debian builds libcurl with MIT Kerberos's GSSAPI, for Negotiate
// (SPNEGO) authentication and Kerberos on FTP and SOCKS5. grouppost asks
// for none of these: it speaks http and https only and sets no
// authentication scheme of libcurl's, so these functions are never called.
// Debian ships no static archive of the Kerberos libraries, so the calls
// are answered here instead: every operation fails with GSS_S_FAILURE and
// hands back nothing, and the release calls, having nothing to release,
// succeed. Should one ever run, libcurl reports the authentication as
// failed. The signatures are those of the headers libcurl was built
// against (libkrb5-dev, which libcurl4-openssl-dev depends on).
#include <gssapi/gssapi.h>

namespace {

// The name type of host-based services, with the OID RFC 2743 gives it:
// libcurl passes it to gss_import_name, which fails all the same.
gss_OID_desc kHostBasedService = {
    10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};

// Clears the buffer that an operation would have filled.
void LeaveEmpty(gss_buffer_t buffer) {
  if (buffer != GSS_C_NO_BUFFER) {
    buffer->length = 0;
    buffer->value = nullptr;
  }
}

OM_uint32 Fail(OM_uint32* minor_status) {
  if (minor_status != nullptr) *minor_status = 0;
  return GSS_S_FAILURE;
}

}  // namespace

extern "C" {

gss_OID GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedService;

OM_uint32 gss_import_name(OM_uint32* minor_status, gss_buffer_t, gss_OID,
                          gss_name_t* output_name) {
  if (output_name != nullptr) *output_name = GSS_C_NO_NAME;
  return Fail(minor_status);
}

OM_uint32 gss_display_name(OM_uint32* minor_status, gss_name_t,
                           gss_buffer_t output_name_buffer,
                           gss_OID* output_name_type) {
  LeaveEmpty(output_name_buffer);
  if (output_name_type != nullptr) *output_name_type = GSS_C_NO_OID;
  return Fail(minor_status);
}

OM_uint32 gss_init_sec_context(OM_uint32* minor_status, gss_cred_id_t,
                               gss_ctx_id_t*, gss_name_t, gss_OID, OM_uint32,
                               OM_uint32, gss_channel_bindings_t, gss_buffer_t,
                               gss_OID* actual_mech_type,
                               gss_buffer_t output_token, OM_uint32* ret_flags,
                               OM_uint32* time_rec) {
  if (actual_mech_type != nullptr) *actual_mech_type = GSS_C_NO_OID;
  LeaveEmpty(output_token);
  if (ret_flags != nullptr) *ret_flags = 0;
  if (time_rec != nullptr) *time_rec = 0;
  return Fail(minor_status);
}

OM_uint32 gss_inquire_context(OM_uint32* minor_status, gss_ctx_id_t,
                              gss_name_t* src_name, gss_name_t* targ_name,
                              OM_uint32* lifetime_rec, gss_OID* mech_type,
                              OM_uint32* ctx_flags, int* locally_initiated,
                              int* open) {
  if (src_name != nullptr) *src_name = GSS_C_NO_NAME;
  if (targ_name != nullptr) *targ_name = GSS_C_NO_NAME;
  if (lifetime_rec != nullptr) *lifetime_rec = 0;
  if (mech_type != nullptr) *mech_type = GSS_C_NO_OID;
  if (ctx_flags != nullptr) *ctx_flags = 0;
  if (locally_initiated != nullptr) *locally_initiated = 0;
  if (open != nullptr) *open = 0;
  return Fail(minor_status);
}

OM_uint32 gss_wrap(OM_uint32* minor_status, gss_ctx_id_t, int, gss_qop_t,
                   gss_buffer_t, int* conf_state,
                   gss_buffer_t output_message_buffer) {
  if (conf_state != nullptr) *conf_state = 0;
  LeaveEmpty(output_message_buffer);
  return Fail(minor_status);
}

OM_uint32 gss_unwrap(OM_uint32* minor_status, gss_ctx_id_t, gss_buffer_t,
                     gss_buffer_t output_message_buffer, int* conf_state,
                     gss_qop_t* qop_state) {
  LeaveEmpty(output_message_buffer);
  if (conf_state != nullptr) *conf_state = 0;
  if (qop_state != nullptr) *qop_state = 0;
  return Fail(minor_status);
}

// No status has a text here: an empty one, and no further messages.
OM_uint32 gss_display_status(OM_uint32* minor_status, OM_uint32, int, gss_OID,
                             OM_uint32* message_context,
                             gss_buffer_t status_string) {
  if (message_context != nullptr) *message_context = 0;
  LeaveEmpty(status_string);
  return Fail(minor_status);
}

// No context was ever made, so there is none to delete.
OM_uint32 gss_delete_sec_context(OM_uint32* minor_status,
                                 gss_ctx_id_t* context_handle,
                                 gss_buffer_t output_token) {
  if (minor_status != nullptr) *minor_status = 0;
  if (context_handle != nullptr) *context_handle = GSS_C_NO_CONTEXT;
  LeaveEmpty(output_token);
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_name(OM_uint32* minor_status, gss_name_t* input_name) {
  if (minor_status != nullptr) *minor_status = 0;
  if (input_name != nullptr) *input_name = GSS_C_NO_NAME;
  return GSS_S_COMPLETE;
}

OM_uint32 gss_release_buffer(OM_uint32* minor_status, gss_buffer_t buffer) {
  if (minor_status != nullptr) *minor_status = 0;
  LeaveEmpty(buffer);
  return GSS_S_COMPLETE;
}

}  // extern "C"
