#include "delivery/http/trust_bundle.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "delivery/http/der.h"
#include "delivery/http/name_key.h"
#include "text/quote.h"

namespace grouppost::delivery::http {
namespace {

constexpr unsigned char kSequence = 0x30;

bool Take(std::string_view* rest, unsigned char tag) {
  return TakeDerElement(rest, tag).has_value();
}

// An optional field: taken when the next element has this tag.
bool TakeOptional(std::string_view* rest, unsigned char tag) {
  if (rest->empty() || static_cast<unsigned char>(rest->front()) != tag) {
    return true;
  }
  return Take(rest, tag);
}

// The subject of a certificate whose elements are laid out as RFC 5280's
// Certificate and TBSCertificate lay them out (tags and lengths only; the
// subject itself is decoded by OpenSSL); nullopt for any other layout.
// Bytes after the certificate are left alone, as OpenSSL's reader leaves
// them.
std::optional<std::string_view> SubjectOf(std::string_view der) {
  const std::optional<DerElement> certificate = TakeDerElement(&der, kSequence);
  if (!certificate) return std::nullopt;
  std::string_view outer = certificate->contents;
  const std::optional<DerElement> tbs = TakeDerElement(&outer, kSequence);
  if (!tbs || !Take(&outer, kSequence) ||  // signatureAlgorithm
      !Take(&outer, 0x03) ||               // signatureValue
      !outer.empty()) {
    return std::nullopt;
  }
  std::string_view fields = tbs->contents;
  if (!TakeOptional(&fields, 0xA0) ||  // version
      !Take(&fields, 0x02) ||          // serialNumber
      !Take(&fields, kSequence) ||     // signature
      !Take(&fields, kSequence) ||     // issuer
      !Take(&fields, kSequence)) {     // validity
    return std::nullopt;
  }
  const std::optional<DerElement> subject = TakeDerElement(&fields, kSequence);
  if (!subject || !Take(&fields, kSequence) ||  // subjectPublicKeyInfo
      !TakeOptional(&fields, 0x81) ||           // issuerUniqueID
      !TakeOptional(&fields, 0x82) ||           // subjectUniqueID
      !TakeOptional(&fields, 0xA3) ||           // extensions
      !fields.empty()) {
    return std::nullopt;
  }
  return subject->whole;
}

X509* DecodeCertificate(PemKind kind, const std::string& der) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  const auto length = static_cast<long>(der.size());
  switch (kind) {
    case PemKind::kCertificate:
      return d2i_X509(nullptr, &bytes, length);
    case PemKind::kTrustedCertificate:
      return d2i_X509_AUX(nullptr, &bytes, length);
  }
  return nullptr;
}

// One method for the whole run: a store libcurl keeps may outlive the
// bundle, and frees its lookups through it.
X509_LOOKUP_METHOD* BundleLookupMethod(int (*get_by_subject)(
    X509_LOOKUP*, X509_LOOKUP_TYPE, const X509_NAME*, X509_OBJECT*)) {
  static X509_LOOKUP_METHOD* const method = [get_by_subject] {
    X509_LOOKUP_METHOD* made = X509_LOOKUP_meth_new("grouppost bundle");
    if (made != nullptr &&
        X509_LOOKUP_meth_set_get_by_subject(made, get_by_subject) != 1) {
      X509_LOOKUP_meth_free(made);
      made = nullptr;
    }
    return made;
  }();
  return method;
}

Result<std::string> ReadAll(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Failure{std::generic_category().message(errno)};
  // Read into a string of the file's size at once: growing it would copy
  // the bundle several times.
  struct stat status = {};
  std::string bytes;
  if (fstat(fd, &status) == 0 && status.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(status.st_size) + 1);
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return Failure{std::generic_category().message(error)};
    }
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return bytes;
}

}  // namespace

TrustBundle::TrustBundle(std::string path, bool whole)
    : path_(std::move(path)), whole_(whole) {}

std::optional<Failure> TrustBundle::Read() {
  if (!outcome_) outcome_ = whole_ ? ReadWhole() : ReadFile();
  return *outcome_;
}

std::optional<Failure> TrustBundle::ReadFile() {
  const Result<std::string> text = ReadAll(path_);
  if (!text.ok()) {
    return Failure{"cannot use the trust store " +
                   text::QuoteForMessage(path_) + ": " +
                   text.failure().message};
  }
  std::optional<std::vector<PemBlock>> blocks =
      ReadCertificateBlocks(text.value());
  if (!blocks || blocks->empty()) return ReadWhole();
  entries_.reserve(blocks->size());
  for (PemBlock& block : *blocks) {
    const std::optional<std::string_view> subject = SubjectOf(block.der);
    const std::optional<std::uint64_t> key =
        subject ? NameKey(*subject) : std::nullopt;
    // OpenSSL decodes a trusted certificate's trust settings as it reads
    // the file; they are few, so they are checked here the same way.
    bool decodes = key.has_value();
    if (decodes && block.kind == PemKind::kTrustedCertificate) {
      X509* certificate = DecodeCertificate(block.kind, block.der);
      decodes = certificate != nullptr;
      X509_free(certificate);
    }
    if (!decodes) {
      entries_.clear();
      ERR_clear_error();
      return ReadWhole();
    }
    entries_.push_back(Entry{block.kind, std::move(block.der), *key});
  }
  return std::nullopt;
}

std::optional<Failure> TrustBundle::ReadWhole() {
  ERR_clear_error();
  whole_store_.reset(X509_STORE_new());
  if (whole_store_ == nullptr) {
    return Failure{"cannot use the trust store " +
                   text::QuoteForMessage(path_) + ": out of memory"};
  }
  if (X509_STORE_load_file(whole_store_.get(), path_.c_str()) == 1) {
    return std::nullopt;
  }
  // The first error is the specific one ("bad end line"); those after it
  // say which layer passed it on.
  const char* reason = ERR_reason_error_string(ERR_peek_error());
  ERR_clear_error();
  return Failure{"cannot use the trust store " + text::QuoteForMessage(path_) +
                 ": " +
                 (reason != nullptr ? reason : "OpenSSL cannot read it")};
}

bool TrustBundle::AddTo(X509_STORE* store) {
  if (whole_store_ != nullptr) {
    STACK_OF(X509_OBJECT)* objects =
        X509_STORE_get0_objects(whole_store_.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
      X509* certificate = X509_OBJECT_get0_X509(object);
      X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object);
      if (certificate != nullptr &&
          X509_STORE_add_cert(store, certificate) != 1) {
        return false;
      }
      if (crl != nullptr && X509_STORE_add_crl(store, crl) != 1) return false;
    }
    return true;
  }
  X509_LOOKUP_METHOD* method = BundleLookupMethod(&TrustBundle::GetBySubject);
  if (method == nullptr) return false;
  // A store libcurl keeps across connections has this lookup already;
  // adding it again gives the same one.
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  return lookup != nullptr && X509_LOOKUP_set_method_data(lookup, this) == 1;
}

// Called by OpenSSL when its store holds no certificate with this name, as
// a hashed directory's lookup is: it adds every certificate of the bundle
// whose subject has the name's key to the store (all of them for a name
// without a key), and returns one of the name as the store's own lookups
// do. Asked at most once per name and store, as the store then holds them.
int TrustBundle::GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
                              const X509_NAME* name, X509_OBJECT* ret) {
  if (type != X509_LU_X509) return 0;
  auto* self = static_cast<TrustBundle*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  const unsigned char* der = nullptr;
  std::size_t length = 0;
  if (self == nullptr || store == nullptr ||
      X509_NAME_get0_der(name, &der, &length) != 1) {
    return 0;
  }
  const std::optional<std::uint64_t> key =
      NameKey(std::string_view(reinterpret_cast<const char*>(der), length));
  if (!self->AddSubjects(store, key)) return 0;
  X509_OBJECT* found = X509_OBJECT_retrieve_by_subject(
      X509_STORE_get0_objects(store), X509_LU_X509, name);
  X509* certificate = found != nullptr ? X509_OBJECT_get0_X509(found) : nullptr;
  if (certificate == nullptr || X509_OBJECT_set1_X509(ret, certificate) != 1) {
    return 0;
  }
  // The caller takes a reference of its own and never releases this one;
  // the store keeps the certificate alive.
  X509_free(certificate);
  return 1;
}

bool TrustBundle::AddSubjects(X509_STORE* store,
                              std::optional<std::uint64_t> key) {
  for (const Entry& entry : entries_) {
    if (key && entry.subject_key != *key) continue;
    X509* certificate = DecodeCertificate(entry.kind, entry.der);
    if (certificate == nullptr) return false;
    const int added = X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    if (added != 1) return false;
  }
  return true;
}

}  // namespace grouppost::delivery::http
