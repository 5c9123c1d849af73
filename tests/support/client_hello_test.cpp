// The ClientHello parser, on records built here field by field: the key
// exchange test trusts the lists it reads.
#include "support/client_hello.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using grouppost::test_support::KeyShare;
using grouppost::test_support::ParseClientHello;

// Fills the bytes from the last one back, so value comes out big-endian, as TLS writes its
// numbers. Number(1216, 2) puts 1216 % 256 = 192 last and 4 before it: 04 c0. High bytes that do
// not fit in size are dropped silently, so the caller must choose a size wide enough.
std::string Number(std::size_t value, std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = size; i-- > 0; value /= 256) {
    bytes[i] = static_cast<char>(value % 256);
  }
  return bytes;
}

// body after its length in length_size bytes.
std::string Vector(std::size_t length_size, const std::string& body) {
  // The length counts body alone, not its own bytes, so nested calls get their lengths right from
  // the inside out.
  return Number(body.size(), length_size) + body;
}

std::string Extension(std::size_t type, const std::string& data) {
  return Number(type, 2) + Vector(2, data);
}

// A ClientHello body as OpenSSL lays it out, with these extensions.
std::string HelloBody(const std::string& extensions) {
  // Without extensions this is 77 bytes: version 2, random 32, session id 1 + 32, cipher suites 2
  // + 4, compression methods 1 + 1, and 2 for the length of the extension list. The cases that cut
  // the body count on these sizes.
  return Number(0x0303, 2) + std::string(32, 'r') +
         Vector(1, std::string(32, 's')) +
         Vector(2, Number(0x1301, 2) + Number(0x1302, 2)) +
         Vector(1, std::string(1, '\0')) + Vector(2, extensions);
}

// A handshake record of one message of this type and body.
std::string Record(std::size_t message_type, const std::string& body) {
  // The message's type and three-byte length fall inside the record's length: the 1381-byte body
  // with kExtensions gives 1385, the figure the cut record's message expects.
  return Number(22, 1) + Number(0x0301, 2) +
         Vector(2, Number(message_type, 1) + Vector(3, body));
}

// The extensions OpenSSL 3.5 sends by default, in its order: the hybrid
// group first with its 1216-byte share, then x25519's 32 bytes.
const std::string kExtensions =
    Extension(0, Vector(2, Number(0, 1) + Vector(2, "example.test"))) +
    Extension(10, Vector(2, Number(0x11ec, 2) + Number(0x001d, 2) +
                                Number(0x0017, 2))) +
    Extension(43, Vector(1, Number(0x0304, 2) + Number(0x0303, 2))) +
    Extension(
        51, Vector(2, Number(0x11ec, 2) + Vector(2, std::string(1216, 'k')) +
                          Number(0x001d, 2) + Vector(2, std::string(32, 'x'))));

TEST(ClientHello, ListsOfTheKeyExchangeInTheClientsOrder) {
  const std::string record = Record(1, HelloBody(kExtensions));
  // What follows the first record is not its business.
  const auto hello = ParseClientHello(record + Number(20, 1) + "more");
  ASSERT_TRUE(hello.ok()) << hello.failure().message;
  EXPECT_EQ(hello.value().supported_groups,
            (std::vector<std::uint16_t>{0x11ec, 0x001d, 0x0017}));
  EXPECT_EQ(hello.value().supported_versions,
            (std::vector<std::uint16_t>{0x0304, 0x0303}));
  // Shares compare by group and key length; a KeyShare holds no key bytes.
  EXPECT_EQ(hello.value().key_shares,
            (std::vector<KeyShare>{{0x11ec, 1216}, {0x001d, 32}}));

  // A client of TLS 1.2 only need send none of the three.
  const auto bare = ParseClientHello(Record(1, HelloBody("")));
  // HelloBody("") still writes an extension list, of length 0, so this covers an empty list, not a
  // body that ends before one.
  ASSERT_TRUE(bare.ok()) << bare.failure().message;
  EXPECT_TRUE(bare.value().supported_groups.empty());
  EXPECT_TRUE(bare.value().supported_versions.empty());
  EXPECT_TRUE(bare.value().key_shares.empty());
}

TEST(ClientHello, WhatDoesNotFitFailsNamingIt) {
  const std::string whole = Record(1, HelloBody(kExtensions));
  const std::string hello = HelloBody(kExtensions);
  struct Case {
    std::string name;
    std::string record;
    std::string message;
  };
  // Where a case cuts hello before Record wraps it, the outer lengths still match, so the parser
  // gets as far as the cut field. 20 bytes leave 2 of version and 18 of the random's 32; 70 bytes
  // end one byte into the 4 bytes of cipher suites.
  const Case cases[] = {
      {"record header cut", whole.substr(0, 4),
       "the record is shorter than its header"},
      {"record cut by a byte", whole.substr(0, whole.size() - 1),
       "the record is cut short: its header says 1385 bytes, 1384 follow"},
      {"alert record", Number(21, 1) + whole.substr(1),
       "not a handshake record: content type 21"},
      {"application data", Number(23, 1) + whole.substr(1),
       "not a handshake record: content type 23"},
      {"empty handshake record",
       Number(22, 1) + Number(0x0301, 2) + Vector(2, ""),
       "not a ClientHello: handshake type missing"},
      {"ServerHello", Record(2, hello), "not a ClientHello: handshake type 2"},
      {"message longer than its record",
       Number(22, 1) + Number(0x0301, 2) +
           Vector(2, Number(1, 1) + Number(hello.size() + 1, 3) + hello),
       "the ClientHello runs past its record"},
      {"random cut", Record(1, hello.substr(0, 20)),
       "the ClientHello ends inside its random"},
      {"cipher suites cut", Record(1, hello.substr(0, 2 + 32 + 33 + 3)),
       "the ClientHello ends inside its cipher suites"},
      {"extension runs past the list",
       Record(1, HelloBody(Number(10, 2) + Number(8, 2) + Number(2, 2))),
       "an extension runs past the list"},
      {"groups of an odd length",
       Record(1, HelloBody(Extension(10, Vector(2, "abc")))),
       "extension 10 is malformed"},
      {"key share's key runs past the entry",
       Record(1, HelloBody(Extension(
                     51, Vector(2, Number(0x001d, 2) + Number(32, 2) + "x")))),
       "extension 51 is malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = ParseClientHello(c.record);
    // A case that parses ends the whole test, as it has no failure to compare; a wrong message is
    // only recorded and the later cases still run.
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.failure().message, c.message);
  }
}

}  // namespace
