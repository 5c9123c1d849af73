#include "delivery/trust/trust_bundle.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>

#include "delivery/trust/der.h"
#include "delivery/trust/name_key.h"
#include "text/quote.h"

namespace grouppost::delivery::trust {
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

// The reason at the front of OpenSSL's error queue, which it then empties;
// what_failed when the queue is empty. The first error is the specific one
// ("bad end line"); those after it say which layer passed it on.
std::string OpenSslReason(const char* what_failed) {
  const unsigned long error = ERR_peek_error();
  const char* reason = ERR_reason_error_string(error);
  ERR_clear_error();
  if (error != 0 && ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE) {
    return "out of memory";
  }
  return reason != nullptr ? reason : what_failed;
}

// Closes the descriptor it holds when it goes.
class FileCloser {
 public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() {
    if (fd_ >= 0) close(fd_);
  }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  const int fd_;
};

Failure SystemFailure(int error) {
  return Failure{std::generic_category().message(error)};
}

}  // namespace

Result<std::string> ReadTrustFile(const std::string& path) {
  constexpr std::size_t kMaxSize = std::size_t{64} << 20;
  constexpr const char* kTooLarge = "larger than 64 MiB";
  // O_NONBLOCK: opening a FIFO then returns at once (and fstat refuses it)
  // instead of waiting for a writer; a regular file ignores it.
  const int fd =
      open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return SystemFailure(errno);
  const FileCloser closer(fd);
  struct stat status = {};
  if (fstat(fd, &status) != 0) return SystemFailure(errno);
  if (!S_ISREG(status.st_mode)) return Failure{"not a regular file"};
  if (status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) >
                                static_cast<std::uint64_t>(kMaxSize)) {
    return Failure{kTooLarge};
  }
  // Read into a string of the file's size at once: growing it would copy
  // the bundle several times. One byte past the bound tells a file that
  // grew since fstat.
  std::string bytes(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() > kMaxSize) return Failure{kTooLarge};
      bytes.resize(std::min(kMaxSize + 1, bytes.size() * 2));
    }
    const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return SystemFailure(errno);
    }
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return bytes;
}

TrustBundle::TrustBundle(std::string path, bool whole)
    : path_(std::move(path)), whole_(whole) {}

std::optional<Failure> TrustBundle::Read() {
  if (outcome_) return *outcome_;
  const Result<std::string> text = ReadTrustFile(path_);
  if (!text.ok()) {
    outcome_ = StoreFailure(text.failure().message);
    return *outcome_;
  }
  return ReadFrom(text.value());
}

std::optional<Failure> TrustBundle::ReadFrom(const std::string& bytes) {
  if (!outcome_) outcome_ = Index(bytes);
  return *outcome_;
}

Failure TrustBundle::StoreFailure(const std::string& reason) const {
  return Failure{"cannot use the trust store " + text::QuoteForMessage(path_) +
                 ": " + reason};
}

std::optional<Failure> TrustBundle::Index(const std::string& bytes) {
  if (whole_) return ReadWhole(bytes);
  std::optional<std::vector<PemBlock>> blocks = ReadCertificateBlocks(bytes);
  if (!blocks || blocks->empty()) return ReadWhole(bytes);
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
      return ReadWhole(bytes);
    }
    entries_.push_back(Entry{block.kind, std::move(block.der), *key});
  }
  return std::nullopt;
}

// What OpenSSL's loading of a PEM file does (X509_load_cert_crl_file_ex),
// over the bytes already read: every certificate and CRL into the store, in
// the file's order, and the empty passphrase for an encrypted block, so
// that nothing is asked on the terminal.
std::optional<Failure> TrustBundle::ReadWhole(const std::string& bytes) {
  ERR_clear_error();
  whole_store_.reset(X509_STORE_new());
  BIO* in = BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size()));
  if (whole_store_ == nullptr || in == nullptr) {
    BIO_free(in);
    return StoreFailure("out of memory");
  }
  char no_passphrase[] = "";
  STACK_OF(X509_INFO)* infos =
      PEM_X509_INFO_read_bio(in, nullptr, nullptr, no_passphrase);
  BIO_free(in);
  if (infos == nullptr) {
    return StoreFailure(OpenSslReason("OpenSSL cannot read it"));
  }
  int count = 0;
  bool added = true;
  for (int i = 0; added && i < sk_X509_INFO_num(infos); ++i) {
    const X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 != nullptr) {
      added = X509_STORE_add_cert(whole_store_.get(), info->x509) == 1;
      ++count;
    }
    if (added && info->crl != nullptr) {
      added = X509_STORE_add_crl(whole_store_.get(), info->crl) == 1;
      ++count;
    }
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  if (!added) return StoreFailure(OpenSslReason("OpenSSL cannot add it"));
  if (count == 0) return StoreFailure("no certificate or crl found");
  return std::nullopt;
}

std::optional<Failure> TrustBundle::AddTo(X509_STORE* store) {
  ERR_clear_error();
  const std::string what = "cannot add the trust store " +
                           text::QuoteForMessage(path_) +
                           " to the TLS context: ";
  if (whole_store_ != nullptr) {
    STACK_OF(X509_OBJECT)* objects =
        X509_STORE_get0_objects(whole_store_.get());
    for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
      X509_OBJECT* object = sk_X509_OBJECT_value(objects, i);
      X509* certificate = X509_OBJECT_get0_X509(object);
      X509_CRL* crl = X509_OBJECT_get0_X509_CRL(object);
      if (certificate != nullptr &&
          X509_STORE_add_cert(store, certificate) != 1) {
        return Failure{what + OpenSslReason("adding a certificate failed")};
      }
      if (crl != nullptr && X509_STORE_add_crl(store, crl) != 1) {
        return Failure{what + OpenSslReason("adding a CRL failed")};
      }
    }
    return std::nullopt;
  }
  // Making the method and the lookup only allocates.
  X509_LOOKUP_METHOD* method = BundleLookupMethod(&TrustBundle::GetBySubject);
  if (method == nullptr) return Failure{what + "out of memory"};
  // A store libcurl keeps across connections has this lookup already;
  // adding it again gives the same one.
  X509_LOOKUP* lookup = X509_STORE_add_lookup(store, method);
  if (lookup == nullptr) return Failure{what + "out of memory"};
  if (X509_LOOKUP_set_method_data(lookup, this) != 1) {
    return Failure{what + OpenSslReason("setting the lookup's data failed")};
  }
  return std::nullopt;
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
  for (std::size_t i = 0; i < entries_.size() && i < usable_; ++i) {
    const Entry& entry = entries_[i];
    if (key && entry.subject_key != *key) continue;
    X509* certificate = DecodeCertificate(entry.kind, entry.der);
    if (certificate == nullptr) {
      // Only the layout was checked when the file was read, so a
      // certificate that does not decode shows only now. OpenSSL's loading
      // of the file would have refused it whole; the certificates before
      // this one stay, and it and those after it are not used (the
      // difference trust_bundle.h names).
      usable_ = i;
      ERR_clear_error();
      return true;
    }
    const int added = X509_STORE_add_cert(store, certificate);
    X509_free(certificate);
    if (added != 1) return false;
  }
  return true;
}

}  // namespace grouppost::delivery::trust
