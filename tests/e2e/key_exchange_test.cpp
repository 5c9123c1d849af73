// The key exchange the program offers in its TLS ClientHello: the hybrid
// post-quantum group X25519MLKEM768 wherever its OpenSSL has it (3.5 on),
// since a token sent under X25519 alone can be decrypted later by whoever
// records the traffic today.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "grouppost_run.h"
#include "support/client_hello.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::Failure;
using grouppost::Result;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::ProgramUnderTest;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TlsServerConfig;

struct OpenSslVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;

  friend bool operator==(const OpenSslVersion&,
                         const OpenSslVersion&) = default;
  std::string text() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch);
  }
  bool HasHybridGroup() const {
    return major > 3 || (major == 3 && minor >= 5);
  }
};

// The number at the front of rest, which it consumes with the character
// after it when that is end.
std::optional<unsigned> ConsumePart(std::string_view* rest, char end) {
  unsigned value = 0;
  const auto [after, error] =
      std::from_chars(rest->data(), rest->data() + rest->size(), value);
  const auto used = static_cast<std::size_t>(after - rest->data());
  if (error != std::errc() || used == rest->size() || *after != end) {
    return std::nullopt;
  }
  rest->remove_prefix(used + 1);
  return value;
}

// The version at the front of text: "X.Y.Z" and a space.
std::optional<OpenSslVersion> VersionAt(std::string_view text) {
  OpenSslVersion version;
  for (const auto& [part, end] :
       {std::pair{&version.major, '.'}, std::pair{&version.minor, '.'},
        std::pair{&version.patch, ' '}}) {
    const std::optional<unsigned> value = ConsumePart(&text, end);
    if (!value) return std::nullopt;
    *part = *value;
  }
  return version;
}

// Every distinct version in bytes' "OpenSSL X.Y.Z " texts: OpenSSL compiles
// one ("OpenSSL 3.5.10 1 Dec 2026") into itself.
std::vector<OpenSslVersion> CarriedVersions(std::string_view bytes) {
  constexpr std::string_view kName = "OpenSSL ";
  std::vector<OpenSslVersion> versions;
  for (std::size_t at = bytes.find(kName); at != std::string_view::npos;
       at = bytes.find(kName, at + 1)) {
    const std::optional<OpenSslVersion> version =
        VersionAt(bytes.substr(at + kName.size(), 24));
    if (version && std::find(versions.begin(), versions.end(), *version) ==
                       versions.end()) {
      versions.push_back(*version);
    }
  }
  return versions;
}

// The OpenSSL the program under test runs with. A static build carries its
// version text. A dynamic one loads libssl as this process does, from the
// same system (under qemu, the arm64 libssl of the same package version,
// which multiarch requires), so it runs the version this process loaded.
Result<OpenSslVersion> OpenSslOfProgram() {
  std::ifstream file(ProgramUnderTest(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)),
                          std::istreambuf_iterator<char>());
  if (bytes.empty()) return Failure{"cannot read the program under test"};
  const std::vector<OpenSslVersion> carried = CarriedVersions(bytes);
  if (carried.size() == 1) return carried[0];
  if (carried.size() > 1) {
    return Failure{"the program carries several OpenSSL versions"};
  }
  const OpenSslVersion loaded{OPENSSL_version_major(), OPENSSL_version_minor(),
                              OPENSSL_version_patch()};
  const std::string soname = "libssl.so." + std::to_string(loaded.major);
  if (bytes.find(soname + '\0') == std::string::npos) {
    return Failure{"the program carries no OpenSSL version and does not load " +
                   soname};
  }
  return loaded;
}

std::string Hex(const std::vector<std::uint16_t>& points) {
  std::string text;
  for (const std::uint16_t point : points) {
    char item[8];
    std::snprintf(item, sizeof item, " 0x%04x", unsigned{point});
    text += item;
  }
  return text;
}

bool Has(const std::vector<std::uint16_t>& points, std::uint16_t point) {
  return std::find(points.begin(), points.end(), point) != points.end();
}

std::vector<std::uint16_t> GroupsOf(const std::vector<KeyShare>& shares) {
  std::vector<std::uint16_t> groups;
  for (const KeyShare& share : shares) groups.push_back(share.group);
  return groups;
}

// The share the client sends for group, if it sends one.
std::optional<KeyShare> ShareFor(const ClientHello& hello,
                                 std::uint16_t group) {
  for (const KeyShare& share : hello.key_shares) {
    if (share.group == group) return share;
  }
  return std::nullopt;
}

TEST(KeyExchange, ClientHelloOffersTheHybridGroupWhenItsOpenSslHasIt) {
  const Result<OpenSslVersion> version = OpenSslOfProgram();
  ASSERT_TRUE(version.ok()) << version.failure().message;
  TestServer server(
      TlsServerConfig({{"127.0.0.1", 0, Transport::kHangUpInHandshake}}));
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{});

  // The server reads the ClientHello and hangs up: the run fails by itself.
  const ChildResult run = RunProgram(MessageArgs(server.Origin() + "/m"));
  EXPECT_EQ(run.exit_status, 1) << run.out;
  ASSERT_TRUE(server.WaitForRequests(1));
  const Result<ClientHello> parsed =
      ParseClientHello(server.requests()[0].bytes);
  ASSERT_TRUE(parsed.ok()) << parsed.failure().message;
  const ClientHello& hello = parsed.value();

  const bool hybrid = version.value().HasHybridGroup();
  const std::string checked =
      hybrid ? "offers X25519MLKEM768 (OpenSSL " + version.value().text() + ")"
             : "OpenSSL " + version.value().text() + ": x25519 only";
  RecordProperty("key_exchange", checked);
  std::cout << "key exchange: " << checked
            << "\n  supported_groups:" << Hex(hello.supported_groups)
            << "\n  key_share:" << Hex(GroupsOf(hello.key_shares)) << "\n";

  EXPECT_TRUE(Has(hello.supported_versions, kTls13));
  EXPECT_TRUE(Has(hello.supported_groups, kX25519));
  if (hybrid) {
    ASSERT_FALSE(hello.supported_groups.empty());
    EXPECT_EQ(hello.supported_groups[0], kX25519MlKem768);
    // ML-KEM-768's encapsulation key (1184 bytes), then an X25519 key (32).
    EXPECT_EQ(ShareFor(hello, kX25519MlKem768),
              (KeyShare{kX25519MlKem768, 1184 + 32}));
  } else {
    EXPECT_FALSE(Has(hello.supported_groups, kX25519MlKem768));
    EXPECT_EQ(ShareFor(hello, kX25519MlKem768), std::nullopt);
    EXPECT_EQ(ShareFor(hello, kX25519), (KeyShare{kX25519, 32}));
  }
}

}  // namespace
