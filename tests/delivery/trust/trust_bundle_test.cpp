// Each bundle is judged twice, by OpenSSL's own loading of the whole file
// and through TrustBundle, and both must give the same verdict: the one the
// row states, but for the one documented difference, whose row states the
// reader's verdict too. Certificates are made here, with one kind of key
// (P-256) and no key identifiers, so that a name alone picks an issuer.
#include "delivery/trust/trust_bundle.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace grouppost::delivery::trust {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;
using Store = std::unique_ptr<X509_STORE, StoreFree>;

constexpr long kDay = 24 * 60 * 60;

// EVP_EC_gen casts the curve's name to char*, which -Wcast-qual refuses.
Key NewKey() {
  char curve[] = "P-256";
  return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
}

struct CertFields {
  std::string subject;   // the CN
  EVP_PKEY* key;         // the certificate's own
  const X509* issuer;    // nullptr: self-signed
  EVP_PKEY* issuer_key;  // nullptr: self-signed
  bool ca;
  long valid_from;  // seconds from now
  long valid_to;
};

void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  ASSERT_NE(extension, nullptr);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// What a CA may sign, or what a server's certificate is for.
void AddUsage(X509* cert, X509* issuer, bool ca) {
  if (ca) {
    AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert, issuer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, issuer, NID_ext_key_usage, "serverAuth");
  }
}

// bare: without extensions, which take most of the time of making one.
Cert MakeCert(const CertFields& fields, long serial, bool bare = false) {
  Cert cert(X509_new());
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), fields.valid_from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), fields.valid_to);
  X509_NAME* name = X509_get_subject_name(cert.get());
  const auto* subject =
      reinterpret_cast<const unsigned char*>(fields.subject.c_str());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, subject, -1, -1, 0);
  X509_set_issuer_name(cert.get(), fields.issuer != nullptr
                                       ? X509_get_subject_name(fields.issuer)
                                       : name);
  X509_set_pubkey(cert.get(), fields.key);
  X509* issuer =
      fields.issuer != nullptr ? const_cast<X509*>(fields.issuer) : cert.get();
  if (!bare) AddUsage(cert.get(), issuer, fields.ca);
  EVP_PKEY* signer =
      fields.issuer_key != nullptr ? fields.issuer_key : fields.key;
  X509_sign(cert.get(), signer, EVP_sha256());
  return cert;
}

std::string Pem(X509* cert, bool trusted_form = false) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (trusted_form) {
    PEM_write_bio_X509_AUX(bio, cert);
  } else {
    PEM_write_bio_X509(bio, cert);
  }
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

// A copy of cert as a TRUSTED CERTIFICATE block, trusted or rejected for
// one use.
std::string TrustedPem(const X509* cert, int use_nid, bool trusted) {
  Cert copy(X509_dup(cert));
  ASN1_OBJECT* use = OBJ_nid2obj(use_nid);
  if (trusted) {
    X509_add1_trust_object(copy.get(), use);
  } else {
    X509_add1_reject_object(copy.get(), use);
  }
  return Pem(copy.get(), /*trusted_form=*/true);
}

// cert as a CERTIFICATE block laid out as before, element by element, but
// whose key does not decode: the subjectPublicKey, a BIT STRING (66 bytes,
// no unused bits, an uncompressed P-256 point), is tagged as an OCTET
// STRING, which no public key info holds.
std::string PemWithBadKey(X509* cert) {
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::string bytes(reinterpret_cast<const char*>(der),
                    static_cast<std::size_t>(length));
  OPENSSL_free(der);
  const std::string key_start("\x03\x42\x00\x04", 4);
  const std::size_t at = bytes.find(key_start);
  if (at == std::string::npos) return "";
  bytes[at] = 0x04;
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio(bio, "CERTIFICATE", "",
                reinterpret_cast<const unsigned char*>(bytes.data()),
                static_cast<long>(bytes.size()));
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string KeyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WithCrlf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

enum class Verdict { kTrusted, kNotTrusted, kFileRefused };

std::string Describe(Verdict verdict, int error) {
  switch (verdict) {
    case Verdict::kTrusted:
      return "trusted";
    case Verdict::kNotTrusted:
      return std::string("not trusted: ") +
             X509_verify_cert_error_string(error);
    case Verdict::kFileRefused:
      return "file refused";
  }
  return "";
}

// Verifies leaf with untrusted as the chain the server sent, as libcurl's
// TLS context does: the flags libcurl sets on its store, the purpose and
// trust of a server's certificate.
std::string VerifyWith(X509_STORE* store, X509* leaf,
                       const std::vector<X509*>& untrusted) {
  X509_STORE_set_flags(store,
                       X509_V_FLAG_PARTIAL_CHAIN | X509_V_FLAG_TRUSTED_FIRST);
  STACK_OF(X509)* chain = sk_X509_new_null();
  for (X509* cert : untrusted) sk_X509_push(chain, cert);
  X509_STORE_CTX* ctx = X509_STORE_CTX_new();
  X509_STORE_CTX_init(ctx, store, leaf, chain);
  X509_STORE_CTX_set_default(ctx, "ssl_server");
  const bool ok = X509_verify_cert(ctx) == 1;
  const int error = X509_STORE_CTX_get_error(ctx);
  X509_STORE_CTX_free(ctx);
  sk_X509_free(chain);
  return Describe(ok ? Verdict::kTrusted : Verdict::kNotTrusted, error);
}

std::string VerdictOfWholeFile(const std::string& path, X509* leaf,
                               const std::vector<X509*>& untrusted) {
  Store store(X509_STORE_new());
  if (X509_STORE_load_file(store.get(), path.c_str()) != 1) {
    return Describe(Verdict::kFileRefused, 0);
  }
  return VerifyWith(store.get(), leaf, untrusted);
}

std::string VerdictOfBundle(const std::string& path, X509* leaf,
                            const std::vector<X509*>& untrusted) {
  TrustBundle bundle(path, /*whole=*/false);
  if (bundle.Read()) return Describe(Verdict::kFileRefused, 0);
  Store store(X509_STORE_new());
  if (bundle.AddTo(store.get())) return "could not add the bundle";
  return VerifyWith(store.get(), leaf, untrusted);
}

class TrustBundleVerdict : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/grouppost-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(TrustBundleVerdict, SameAsOpenSslLoadingTheWholeFile) {
  const Key ca_key = NewKey();
  const Key other_key = NewKey();
  const Key intermediate_key = NewKey();
  const Key leaf_key = NewKey();
  long serial = 1;
  const Cert ca = MakeCert(
      {"bundle CA", ca_key.get(), nullptr, nullptr, true, -kDay, 2 * kDay},
      serial++);
  // The same name with another key, and the same CA expired.
  const Cert ca_other_key = MakeCert(
      {"bundle CA", other_key.get(), nullptr, nullptr, true, -kDay, 2 * kDay},
      serial++);
  const Cert ca_expired = MakeCert(
      {"bundle CA", ca_key.get(), nullptr, nullptr, true, -3 * kDay, -kDay},
      serial++);
  const Cert intermediate =
      MakeCert({"bundle intermediate", intermediate_key.get(), ca.get(),
                ca_key.get(), true, -kDay, 2 * kDay},
               serial++);
  const Cert leaf = MakeCert({"localhost", leaf_key.get(), ca.get(),
                              ca_key.get(), false, -kDay, 2 * kDay},
                             serial++);
  const Cert leaf_of_intermediate =
      MakeCert({"localhost", leaf_key.get(), intermediate.get(),
                intermediate_key.get(), false, -kDay, 2 * kDay},
               serial++);

  const std::string ca_pem = Pem(ca.get());
  const std::string bad_key_pem = PemWithBadKey(intermediate.get());
  ASSERT_FALSE(bad_key_pem.empty());
  const std::string system_pem = ReadText("/etc/ssl/certs/ca-certificates.crt");
  std::string many;  // 10,000 certificates, the CA among them
  {
    const Key filler_key = NewKey();
    for (int i = 0; i < 9999; ++i) {
      if (i == 5000) many += ca_pem;
      const Cert filler =
          MakeCert({"filler " + std::to_string(i), filler_key.get(), nullptr,
                    nullptr, true, -kDay, 2 * kDay},
                   serial++, /*bare=*/true);
      many += Pem(filler.get());
    }
  }
  std::filesystem::create_directory(dir_ + "/a_directory");

  const std::string kTrusted = "trusted";
  const std::string kRefused = "file refused";
  const std::string kUntrusted =
      "not trusted: unable to get local issuer certificate";
  struct Case {
    std::string name;
    std::string path;
    X509* leaf;
    std::vector<X509*> untrusted;  // sent by the server after its own
    std::string verdict;
    std::string bundle_verdict = "";  // TrustBundle's, where it differs
  };
  const Case cases[] = {
      {"the CA among the system's certificates",
       Write("system", system_pem + ca_pem),
       leaf.get(),
       {},
       kTrusted},
      {"only the system's certificates",
       Write("system_only", system_pem),
       leaf.get(),
       {},
       kUntrusted},
      {"same name, other key first",
       Write("other_first", Pem(ca_other_key.get()) + ca_pem),
       leaf.get(),
       {},
       "not trusted: certificate signature failure"},
      {"same name, other key last",
       Write("other_last", ca_pem + Pem(ca_other_key.get())),
       leaf.get(),
       {},
       kTrusted},
      {"expired copy first",
       Write("expired_first", Pem(ca_expired.get()) + ca_pem),
       leaf.get(),
       {},
       kTrusted},
      {"expired copy last",
       Write("expired_last", ca_pem + Pem(ca_expired.get())),
       leaf.get(),
       {},
       kTrusted},
      {"expired copy alone",
       Write("expired_alone", Pem(ca_expired.get())),
       leaf.get(),
       {},
       "not trusted: certificate has expired"},
      {"trusted certificate, for serverAuth",
       Write("trusted", TrustedPem(ca.get(), NID_server_auth, true)),
       leaf.get(),
       {},
       kTrusted},
      {"trusted certificate, for clientAuth only",
       Write("client_only", TrustedPem(ca.get(), NID_client_auth, true)),
       leaf.get(),
       {},
       "not trusted: certificate rejected"},
      {"trusted certificate, serverAuth rejected",
       Write("rejected", TrustedPem(ca.get(), NID_server_auth, false)),
       leaf.get(),
       {},
       "not trusted: certificate rejected"},
      {"intermediate in the bundle, not in the chain",
       Write("intermediate", ca_pem + Pem(intermediate.get())),
       leaf_of_intermediate.get(),
       {},
       kTrusted},
      {"intermediate in the chain only",
       Write("chain_only", ca_pem),
       leaf_of_intermediate.get(),
       {intermediate.get()},
       kTrusted},
      {"intermediate alone in the bundle",
       Write("intermediate_alone", Pem(intermediate.get())),
       leaf_of_intermediate.get(),
       {},
       kTrusted},
      {"CRLF line ends",
       Write("crlf", WithCrlf(system_pem + ca_pem)),
       leaf.get(),
       {},
       kTrusted},
      {"text between blocks",
       Write("text", "# bundle CA\n" + ca_pem + "\nissuer: nobody\n" +
                         Pem(intermediate.get()) + "trailer"),
       leaf.get(),
       {},
       kTrusted},
      {"a private key block",
       Write("key", KeyPem(ca_key.get()) + ca_pem),
       leaf.get(),
       {},
       kTrusted},
      // The reader checks a certificate's layout, not its contents, when it
      // reads the file: decoding every one, as OpenSSL does, made a run with
      // the system's bundle take 3.8 times as long. It decodes one only when
      // a chain asks for its name, so one of another name never counts.
      {"a certificate whose key does not decode, first",
       Write("bad_key_first", bad_key_pem + ca_pem),
       leaf.get(),
       {},
       kRefused,
       kTrusted},
      {"a certificate whose key does not decode, last",
       Write("bad_key_last", ca_pem + bad_key_pem),
       leaf.get(),
       {},
       kRefused,
       kTrusted},
      {"truncated last block",
       Write("truncated", ca_pem + ca_pem.substr(0, ca_pem.size() / 2)),
       leaf.get(),
       {},
       kRefused},
      {"empty file", Write("empty", ""), leaf.get(), {}, kRefused},
      {"only text",
       Write("text_only", "no certificates\n"),
       leaf.get(),
       {},
       kRefused},
      {"a directory", dir_ + "/a_directory", leaf.get(), {}, kRefused},
      {"no such file", dir_ + "/missing", leaf.get(), {}, kRefused},
      {"10,000 certificates", Write("many", many), leaf.get(), {}, kTrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VerdictOfWholeFile(c.path, c.leaf, c.untrusted), c.verdict);
    EXPECT_EQ(VerdictOfBundle(c.path, c.leaf, c.untrusted),
              c.bundle_verdict.empty() ? c.verdict : c.bundle_verdict);
  }
}

// ReadTrustFile's outcome: "N bytes", or its failure.
std::string Described(const Result<std::string>& read) {
  return read.ok() ? std::to_string(read.value().size()) + " bytes"
                   : read.failure().message;
}

// ReadTrustFile's outcome in a process of user nobody when the test runs as
// root, whom no file mode stops.
std::string DescribedAsUnprivileged(const std::string& path) {
  if (geteuid() != 0) return Described(ReadTrustFile(path));
  int ends[2];
  if (pipe(ends) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(ends[0]);
    constexpr uid_t kNobody = 65534;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 ||
        setuid(kNobody) != 0) {
      _exit(2);
    }
    const std::string text = Described(ReadTrustFile(path));
    _exit(write(ends[1], text.data(), text.size()) ==
                  static_cast<ssize_t>(text.size())
              ? 0
              : 3);
  }
  close(ends[1]);
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(ends[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "child failed";
}

// The trust file is read only when it is a regular file within the bound;
// anything else fails before a byte is read, at once.
TEST(ReadTrustFile, TakesOnlyARegularFileOfAtMost64MiB) {
  char pattern[] = "/tmp/grouppost-trust-file-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  ASSERT_EQ(chmod(dir.c_str(), 0711), 0);  // nobody may reach its files
  std::ofstream(dir + "/bundle") << "-----BEGIN CERTIFICATE-----\n";
  std::filesystem::create_directory(dir + "/a_directory");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  constexpr std::uintmax_t kBound = 64u << 20;
  std::ofstream(dir + "/at_bound");
  std::filesystem::resize_file(dir + "/at_bound", kBound);
  std::ofstream(dir + "/over_bound");
  std::filesystem::resize_file(dir + "/over_bound", kBound + 1);
  std::ofstream(dir + "/unreadable") << "x";
  ASSERT_EQ(chmod((dir + "/unreadable").c_str(), 0), 0);

  struct Case {
    std::string path;
    std::string outcome;
    bool unprivileged = false;  // read as nobody when run as root
  };
  const Case cases[] = {
      {dir + "/bundle", "28 bytes"},
      {dir + "/a_directory", "not a regular file"},
      {dir + "/fifo", "not a regular file"},  // no writer: would wait
      {"/dev/zero", "not a regular file"},    // would never end
      {dir + "/at_bound", "67108864 bytes"},
      {dir + "/over_bound", "larger than 64 MiB"},  // sparse: no disk used
      {dir + "/unreadable", "Permission denied", true},
      {dir + "/missing", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.unprivileged ? DescribedAsUnprivileged(c.path)
                             : Described(ReadTrustFile(c.path)),
              c.outcome);
    // Reading 64 MiB takes what it takes; a refusal is at once.
    if (c.path != dir + "/at_bound") {
      EXPECT_LT(std::chrono::steady_clock::now() - start,
                std::chrono::seconds(2));
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace grouppost::delivery::trust
