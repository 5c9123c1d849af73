// The trust-store reader over one bundle: the PEM walker, the DER walker of
// each certificate's layout and the subject key. An input that starts with
// a DER SEQUENCE (0x30) is taken as one certificate's DER and wrapped in a
// CERTIFICATE block, so that mutations reach the DER walker directly; any
// other input is the bundle's text as it is. Properties: every certificate
// that OpenSSL's own PEM loop (PEM_read_bio_X509_AUX) decodes from the same
// bytes is found when the bundle's store is asked for its subject, so no
// issuer OpenSSL would see is missed; and a bundle that is refused comes
// with one line that names it.

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "delivery/trust/trust_bundle.h"
#include "property.h"
#include "result.h"

namespace grouppost::fuzz {
namespace {

using delivery::trust::TrustBundle;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct ContextFree {
  void operator()(X509_STORE_CTX* ctx) const { X509_STORE_CTX_free(ctx); }
};
using Bio = std::unique_ptr<BIO, BioFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// The DER as a CERTIFICATE block, as OpenSSL writes one.
std::string AsPem(std::string_view der) {
  const Bio out(BIO_new(BIO_s_mem()));
  if (out == nullptr ||
      PEM_write_bio(out.get(), "CERTIFICATE", "",
                    reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<long>(der.size())) <= 0) {
    return "";
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// Whether the store, asked for cert's subject as a chain asks for an
// issuer, gives cert itself among the certificates of that name.
bool StoreFinds(X509_STORE* store, X509* cert) {
  const std::unique_ptr<X509_STORE_CTX, ContextFree> ctx(X509_STORE_CTX_new());
  if (ctx == nullptr ||
      X509_STORE_CTX_init(ctx.get(), store, nullptr, nullptr) != 1) {
    return true;  // out of memory: nothing to judge
  }
  STACK_OF(X509)* found =
      X509_STORE_CTX_get1_certs(ctx.get(), X509_get_subject_name(cert));
  bool finds = false;
  for (int i = 0; !finds && i < sk_X509_num(found); ++i) {
    finds = X509_cmp(sk_X509_value(found, i), cert) == 0;
  }
  sk_X509_pop_free(found, X509_free);
  return finds;
}

}  // namespace
}  // namespace grouppost::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using namespace grouppost::fuzz;
  const std::string_view input = InputView(data, size);
  const std::string bytes =
      !input.empty() && static_cast<unsigned char>(input[0]) == 0x30
          ? AsPem(input)
          : std::string(input);

  TrustBundle bundle("fuzz input", /*whole=*/false);
  if (const std::optional<grouppost::Failure> failure =
          bundle.ReadFrom(bytes)) {
    Check(failure->message.rfind("cannot use the trust store \"fuzz input\": ",
                                 0) == 0,
          "a refusal that does not name the bundle");
    Check(failure->message.find('\n') == std::string::npos,
          "a refusal of more than one line");
    ERR_clear_error();
    return 0;
  }
  const std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (store == nullptr || bundle.AddTo(store.get())) return 0;

  const Bio in(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
  if (in == nullptr) return 0;
  // As the bundle's whole-file reading does: nothing asked on a terminal.
  char no_passphrase[] = "";
  for (;;) {
    const Cert cert(
        PEM_read_bio_X509_AUX(in.get(), nullptr, nullptr, no_passphrase));
    if (cert == nullptr) break;
    Check(StoreFinds(store.get(), cert.get()),
          "a certificate OpenSSL reads is not found by its subject");
  }
  ERR_clear_error();
  return 0;
}
