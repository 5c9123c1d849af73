#pragma once

#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "delivery/trust/pem.h"
#include "result.h"

namespace grouppost::delivery::trust {

// The bytes of the trust file at path, which must be a regular file of at
// most 64 MiB, a bound no real bundle comes near; a FIFO, a device or a
// directory is refused before anything is read from it, so the read can
// neither wait nor go on without end. Fails with "not a regular file",
// "larger than 64 MiB" or the system's reason ("Permission denied").
Result<std::string> ReadTrustFile(const std::string& path);

// A trust store that is one file of certificates (a bundle), read at most
// once per run. OpenSSL parses a bundle whole; this gives its store only the
// certificates a chain asks for, indexed by a key of their subject (NameKey),
// as a hashed directory is by a hash of it, and the store then decides as
// it would with the whole file: it matches names, times and keys itself
// among every certificate of the bundle with that subject, in the file's
// order.
// A file outside the form ReadCertificateBlocks reads, or any certificate
// in it whose layout is not the usual one, goes to OpenSSL's own loader
// whole. One difference stays, by choice: a certificate laid out as usual
// whose contents do not decode (its key, say) makes OpenSSL refuse the
// whole file, while here it shows only if a chain asks for its name, and
// then it and the certificates after it are not used. Decoding every
// certificate when the file is read, to refuse such a file as OpenSSL
// does, made a run with the system's bundle take 3.8 times as long.
// Neither copied nor moved: OpenSSL keeps a pointer to it.
class TrustBundle {
 public:
  // whole: every certificate into the store at once, as beside a hashed
  // directory, which OpenSSL consults only for names the file lacks.
  TrustBundle(std::string path, bool whole);
  TrustBundle(const TrustBundle&) = delete;
  TrustBundle& operator=(const TrustBundle&) = delete;

  // Reads the file at the first call and returns the same at every call:
  // nullopt, or, when OpenSSL could not use the file either, the cause
  // "cannot use the trust store "PATH": REASON".
  std::optional<Failure> Read();

  // Read, over bytes given as the file's, which is then never opened: for
  // bytes in memory already (the fuzz target's).
  std::optional<Failure> ReadFrom(const std::string& bytes);

  // Makes the bundle's certificates available to store, which libcurl
  // made for a connection; nullopt, or "cannot add the trust store "PATH"
  // to the TLS context: REASON", with OpenSSL's reason ("out of memory"
  // for a failed allocation). Only after Read succeeded.
  std::optional<Failure> AddTo(X509_STORE* store);

 private:
  struct Entry {
    PemKind kind;
    std::string der;
    std::uint64_t subject_key;  // NameKey
  };
  struct StoreFree {
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
  };

  std::optional<Failure> Index(const std::string& bytes);
  std::optional<Failure> ReadWhole(const std::string& bytes);
  Failure StoreFailure(const std::string& reason) const;
  static int GetBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type,
                          const X509_NAME* name, X509_OBJECT* ret);
  bool AddSubjects(X509_STORE* store, std::optional<std::uint64_t> key);

  const std::string path_;
  const bool whole_;
  std::optional<std::optional<Failure>> outcome_;  // once read
  std::vector<Entry> entries_;                     // in the file's order
  std::size_t usable_ = SIZE_MAX;  // entries before the first undecodable
  std::unique_ptr<X509_STORE, StoreFree> whole_store_;  // read by OpenSSL
};

}  // namespace grouppost::delivery::trust
