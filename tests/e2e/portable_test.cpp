// The static binary in an empty root: nothing of this machine's but what a
// case puts there, so it must find the trust store, the OpenSSL
// configuration and the names the way it would on any other Linux. chroot
// needs root (CI runs as root); the default build is linked to this
// machine's libraries and is checked by the other suites. A binary built for
// another machine runs under the emulator of GROUPPOST_TEST_WRAPPER
// (qemu-aarch64-static, itself a static binary), copied into the root.
#include <elf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/dns_responder.h"
#include "support/skip_or_fail.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace grouppost::test_support;
using grouppost::e2e::CheckProgramRun;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramUnderTest;
using grouppost::e2e::RunsUnderEmulation;
using grouppost::e2e::TestCaFile;
using grouppost::e2e::TlsServerConfig;
using grouppost::e2e::WrapperCommand;

// Whether the file at path is an ELF executable without a program
// interpreter, that is, one that needs nothing of the machine to start.
bool IsStaticExecutable(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment{};
    file.seekg(
        static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
    if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) {
      return false;
    }
    if (segment.p_type == PT_INTERP) return false;
  }
  return true;
}

// Why these tests cannot run here, or "" when they can.
std::string WhyNotRunnable() {
  if (geteuid() != 0) return "chroot needs root (CI runs these as root)";
  if (!IsStaticExecutable(ProgramUnderTest())) {
    return "the binary under test is dynamically linked; make test-static "
           "runs these against the static one";
  }
  if (RunsUnderEmulation() && !IsStaticExecutable(WrapperCommand()[0])) {
    return "the emulator " + WrapperCommand()[0] +
           " is dynamically linked, so it cannot run in an empty root";
  }
  return "";
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A directory that holds the binary as /grouppost, under emulation the
// emulator as /emulator, and whatever a case adds; removed with everything
// in it at the end.
class EmptyRoot {
 public:
  EmptyRoot() {
    std::string pattern = (fs::temp_directory_path() / "grouppost-root.XXXXXX");
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    if (!path_.empty()) {
      fs::copy_file(ProgramUnderTest(), path_ + "/grouppost");
      if (RunsUnderEmulation()) {
        fs::copy_file(WrapperCommand()[0], path_ + "/emulator");
      }
    }
  }
  ~EmptyRoot() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  EmptyRoot(const EmptyRoot&) = delete;
  EmptyRoot& operator=(const EmptyRoot&) = delete;

  bool ok() const { return !path_.empty(); }

  // Writes contents at inside, an absolute path within the root.
  void Write(const std::string& inside, const std::string& contents) const {
    const fs::path target = path_ + inside;
    fs::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << contents;
  }

  // Copies every entry of the hashed directory dir into inside.
  void CopyHashed(const std::string& dir, const std::string& inside) const {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      Write(inside + "/" + entry.path().filename().string(),
            ReadFile(entry.path()));
    }
  }

  // Runs /grouppost in the root with these arguments and this environment
  // (nothing else), and checks the run for the token.
  ChildResult Run(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) const {
    ChildSpec launch;
    launch.program = "/usr/sbin/chroot";
    launch.argv = {"chroot", path_};
    if (RunsUnderEmulation()) launch.argv.push_back("/emulator");
    launch.argv.push_back("/grouppost");
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.environment = environment;
    const ChildResult run = RunChild(launch);
    CheckProgramRun(launch, run);
    return run;
  }

 private:
  std::string path_;
};

constexpr const char* kHosts = "127.0.0.1 api.grouppost.test\n";

// A root with its /etc/hosts; an https server for api.grouppost.test that
// answers 200.
struct NamedServer {
  TestServer server{TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}})};
  std::string Endpoint(const std::string& host = "api.grouppost.test") const {
    return "https://" + host + ":" + std::to_string(server.port()) + "/m";
  }
};

TEST(EmptyRoot, FindsTheTrustStoreWhereTheMachineKeepsIt) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  const std::string ca = ReadFile(TestCaFile("ca.pem"));
  const std::string other_ca = ReadFile(TestCaFile("other_ca.pem"));
  struct Place {
    std::string path;
    const std::string* bundle;  // nullptr: the CA's hashed directory
  };
  struct Case {
    std::string name;
    std::vector<Place> places;
    int exit_status;
    std::string cause;  // after the URL, when the run fails
  };
  const Case cases[] = {
      {"OpenSSL's directory", {{"/usr/lib/ssl/certs", nullptr}}, 0, ""},
      {"Debian, Ubuntu, Gentoo",
       {{"/etc/ssl/certs/ca-certificates.crt", &ca}},
       0,
       ""},
      {"Fedora, RHEL", {{"/etc/pki/tls/certs/ca-bundle.crt", &ca}}, 0, ""},
      {"RHEL, CentOS 7 and later",
       {{"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", &ca}},
       0,
       ""},
      {"openSUSE", {{"/etc/ssl/ca-bundle.pem", &ca}}, 0, ""},
      {"Alpine, Arch", {{"/etc/ssl/cert.pem", &ca}}, 0, ""},
      {"the last directory", {{"/etc/ssl/certs", nullptr}}, 0, ""},
      {"OpenSSL's directory without hashed names is passed over",
       {{"/usr/lib/ssl/certs/bundle.pem", &other_ca},
        {"/etc/pki/tls/certs/ca-bundle.crt", &ca}},
       0,
       ""},
      {"the first bundle that exists is the store",
       {{"/etc/ssl/certs/ca-certificates.crt", &other_ca},
        {"/etc/ssl/cert.pem", &ca}},
       1,
       "SSL certificate problem: unable to get local issuer certificate"},
      {"a bundle comes before the last directory",
       {{"/etc/ssl/cert.pem", &other_ca}, {"/etc/ssl/certs", nullptr}},
       1,
       "SSL certificate problem: unable to get local issuer certificate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyRoot root;
    ASSERT_TRUE(root.ok());
    root.Write("/etc/hosts", kHosts);
    for (const Place& place : c.places) {
      if (place.bundle != nullptr) {
        root.Write(place.path, *place.bundle);
      } else {
        root.CopyHashed(TestCaFile("ca_dir"), place.path);
      }
    }
    NamedServer named;
    ASSERT_EQ(named.server.setup_error(), "");
    named.server.Serve(Script{{Reply(200)}});

    const ChildResult run = root.Run(MessageArgs(named.Endpoint()));

    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.err, "");
    if (c.exit_status == 0) {
      EXPECT_EQ(run.out, "");
      ASSERT_EQ(named.server.requests().size(), 1u);
      EXPECT_EQ(named.server.requests()[0].header("Host"),
                "api.grouppost.test:" + std::to_string(named.server.port()));
    } else {
      EXPECT_EQ(run.out, "Error while doing request: Post \"" +
                             named.Endpoint() + "\": " + c.cause + "\n");
      EXPECT_TRUE(named.server.requests().empty());
    }
  }
}

// With no store anywhere, an https hop fails before a byte is sent, and
// verification is not skipped; plain http needs no store.
TEST(EmptyRoot, WithoutATrustStoreHttpsFailsAndHttpWorks) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  EmptyRoot root;
  ASSERT_TRUE(root.ok());
  root.Write("/etc/hosts", kHosts);
  TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls},
                                     {"127.0.0.1", 0, Transport::kPlain}}));
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(200)}, /*repeat_last=*/true});
  const std::string https_endpoint =
      "https://api.grouppost.test:" + std::to_string(server.port(0)) + "/m";
  const std::string http_endpoint =
      "http://api.grouppost.test:" + std::to_string(server.port(1)) + "/m";

  const ChildResult https_run = root.Run(MessageArgs(https_endpoint));
  EXPECT_EQ(https_run.exit_status, 1);
  EXPECT_EQ(https_run.out,
            "Error while doing request: Post \"" + https_endpoint +
                "\": no trust store found (looked in /usr/lib/ssl/certs, "
                "/etc/ssl/certs/ca-certificates.crt, "
                "/etc/pki/tls/certs/ca-bundle.crt, "
                "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem, "
                "/etc/ssl/ca-bundle.pem, /etc/ssl/cert.pem, /etc/ssl/certs; "
                "set SSL_CERT_FILE or SSL_CERT_DIR)\n");
  EXPECT_EQ(https_run.err, "");
  EXPECT_TRUE(server.requests().empty());

  const ChildResult http_run = root.Run(MessageArgs(http_endpoint));
  EXPECT_EQ(http_run.exit_status, 0);
  EXPECT_EQ(http_run.out, "");
  EXPECT_EQ(server.requests().size(), 1u);
}

// OpenSSL's configuration applies (a machine's crypto policy lives there):
// from OPENSSL_CONF, else from the path compiled into the OpenSSL linked in,
// Debian's. One that demands 256-bit security refuses the test server's
// 2048-bit RSA key; a missing file is no error. The policy names a group of
// that strength too: OpenSSL 3.5 would otherwise find no key share to offer
// and stop before it ever sees the certificate.
TEST(EmptyRoot, ReadsTheOpenSslConfiguration) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  const std::string strict =
      "openssl_conf = init\n"
      "[init]\nssl_conf = ssl\n"
      "[ssl]\nsystem_default = tls\n"
      "[tls]\nCipherString = DEFAULT@SECLEVEL=5\nGroups = P-521\n";
  struct Case {
    std::string name;
    std::string config_path;  // where the strict file goes; "" for nowhere
    std::vector<std::string> environment;
    int exit_status;
  };
  const Case cases[] = {
      {"the compiled-in path", "/usr/lib/ssl/openssl.cnf", {}, 1},
      {"OPENSSL_CONF", "/etc/policy.cnf", {"OPENSSL_CONF=/etc/policy.cnf"}, 1},
      {"OPENSSL_CONF names a missing file",
       "",
       {"OPENSSL_CONF=/etc/missing.cnf"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyRoot root;
    ASSERT_TRUE(root.ok());
    root.Write("/etc/hosts", kHosts);
    root.Write("/etc/ssl/cert.pem", ReadFile(TestCaFile("ca.pem")));
    if (!c.config_path.empty()) root.Write(c.config_path, strict);
    NamedServer named;
    ASSERT_EQ(named.server.setup_error(), "");
    named.server.Serve(Script{{Reply(200)}});

    const ChildResult run =
        root.Run(MessageArgs(named.Endpoint()), c.environment);

    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    EXPECT_EQ(named.server.requests().size(), c.exit_status == 0 ? 1u : 0u);
    if (c.exit_status != 0) {
      EXPECT_EQ(run.out, "Error while doing request: Post \"" +
                             named.Endpoint() +
                             "\": SSL certificate problem: EE certificate "
                             "key too weak\n");
    }
  }
}

// What a systemd machine's nsswitch.conf says. Each module it names is in
// the root as a trap that ends the process with status 99 when loaded: the
// names must still resolve, from /etc/hosts, without the switch. The traps
// are x86-64 code, which an emulated aarch64 binary could not load in any
// case (the build's nm check shows it holds no switch to load them with);
// there the run still shows that the order nsswitch.conf gives, DNS first
// and no server, does not keep the name from /etc/hosts.
TEST(EmptyRoot, ResolvesWithoutTheNameServiceModules) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  EmptyRoot root;
  ASSERT_TRUE(root.ok());
  root.Write("/etc/hosts", kHosts);
  root.Write("/etc/ssl/cert.pem", ReadFile(TestCaFile("ca.pem")));
  root.Write("/etc/nsswitch.conf",
             "passwd: files systemd\n"
             "group: files systemd\n"
             "hosts: resolve [!UNAVAIL=return] mymachines mdns4_minimal "
             "[NOTFOUND=return] files myhostname dns\n"
             "services: resolve files\n");
  const std::string trap = ReadFile(GROUPPOST_NSS_TRAP);
  ASSERT_FALSE(trap.empty());
  for (const char* dir : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu",
                          "/lib64", "/usr/lib64", "/lib", "/usr/lib"}) {
    for (const char* module :
         {"resolve", "mymachines", "mdns4_minimal", "myhostname", "systemd"}) {
      root.Write(std::string(dir) + "/libnss_" + module + ".so.2", trap);
    }
  }
  NamedServer named;
  ASSERT_EQ(named.server.setup_error(), "");
  named.server.Serve(Script{{Reply(200)}});

  const ChildResult run = root.Run(MessageArgs(named.Endpoint()));

  EXPECT_EQ(run.exit_status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(named.server.requests().size(), 1u);
}

// A name that /etc/hosts does not hold is asked of the name server that
// /etc/resolv.conf names; one that the server does not know fails the run.
TEST(EmptyRoot, ResolvesThroughTheNameServerOfResolvConf) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  DnsResponder dns("dns.grouppost.test", "127.0.0.1");
  ASSERT_EQ(dns.setup_error(), "");
  struct Case {
    std::string host;
    int exit_status;
    std::string out;  // after the URL's quote, when the run fails
  };
  const Case cases[] = {
      {"dns.grouppost.test", 0, ""},
      {"nowhere.grouppost.test", 1,
       "Could not resolve host: nowhere.grouppost.test"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EmptyRoot root;
    ASSERT_TRUE(root.ok());
    root.Write("/etc/hosts", kHosts);
    root.Write("/etc/ssl/cert.pem", ReadFile(TestCaFile("ca.pem")));
    root.Write("/etc/resolv.conf", "nameserver " + dns.address() + "\n");
    NamedServer named;
    ASSERT_EQ(named.server.setup_error(), "");
    named.server.Serve(Script{{Reply(200)}});

    const ChildResult run = root.Run(MessageArgs(named.Endpoint(c.host)));

    EXPECT_EQ(run.exit_status, c.exit_status);
    if (c.exit_status == 0) {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(named.server.requests().size(), 1u);
    } else {
      EXPECT_EQ(run.out, "Error while doing request: Post \"" +
                             named.Endpoint(c.host) + "\": " + c.out + "\n");
      EXPECT_TRUE(named.server.requests().empty());
    }
  }
  const std::vector<std::string> asked = dns.queries();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "dns.grouppost.test"),
            asked.end());
}

// A name beyond ASCII is looked up in its ASCII form, from /etc/hosts or
// from the name server, and the certificate, which names only that form,
// is checked against it.
TEST(EmptyRoot, LooksUpAnInternationalNameInItsAsciiForm) {
  const std::string why = WhyNotRunnable();
  if (!why.empty()) return SkipOrFail(why);
  const std::string ascii = "xn--bcher-kva.grouppost.test";
  DnsResponder dns(ascii, "127.0.0.1");
  ASSERT_EQ(dns.setup_error(), "");
  struct Case {
    std::string name;
    std::string hosts;  // /etc/hosts
    bool name_server;   // whether /etc/resolv.conf names the responder
  };
  const Case cases[] = {
      {"from /etc/hosts", "127.0.0.1 " + ascii + "\n", false},
      {"from the name server", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmptyRoot root;
    ASSERT_TRUE(root.ok());
    root.Write("/etc/hosts", c.hosts);
    if (c.name_server) {
      root.Write("/etc/resolv.conf", "nameserver " + dns.address() + "\n");
    }
    root.Write("/etc/ssl/cert.pem", ReadFile(TestCaFile("ca.pem")));
    NamedServer named;
    ASSERT_EQ(named.server.setup_error(), "");
    named.server.Serve(Script{{Reply(200)}});

    const ChildResult run =
        root.Run(MessageArgs(named.Endpoint("BÜCHER.grouppost.test")));

    EXPECT_EQ(run.exit_status, 0) << run.out;
    EXPECT_EQ(run.out, "");
    ASSERT_EQ(named.server.requests().size(), 1u);
    EXPECT_EQ(named.server.requests()[0].header("Host"),
              ascii + ":" + std::to_string(named.server.port()));
  }
  const std::vector<std::string> asked = dns.queries();
  EXPECT_NE(std::find(asked.begin(), asked.end(), ascii), asked.end());
}

}  // namespace
