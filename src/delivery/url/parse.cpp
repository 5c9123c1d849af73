#include "delivery/url/parse.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstddef>

#include "text/ascii.h"
#include "text/hex.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace grouppost::delivery::url {
namespace {

using text::IsAsciiDigit;
using text::IsAsciiLetter;
using text::IsHexDigit;
using text::QuoteForMessage;

bool IsSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// The character at the start of text: a whole UTF-8 sequence when one starts
// there, so that a message shows "é" rather than half of it.
std::string_view FirstCharacter(std::string_view text) {
  return text::ConsumeUtf8Piece(&text).bytes;
}

Failure InvalidCharacter(std::string_view text, std::string_view where) {
  return Failure{"invalid character " + QuoteForMessage(FirstCharacter(text)) +
                 " in " + std::string(where)};
}

// Checks what holds for the whole text, whatever component a byte ends up
// in: no control bytes, and every "%" starts an escape of two hex digits.
std::optional<Failure> CheckBytes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text::IsAsciiControl(text[i])) {
      return Failure{"invalid control character " +
                     QuoteForMessage(text.substr(i, 1)) + " in URL"};
    }
    if (text[i] == '%' && (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) ||
                           !IsHexDigit(text[i + 2]))) {
      return Failure{"invalid percent escape " +
                     QuoteForMessage(text.substr(i, 3))};
    }
  }
  return std::nullopt;
}

// The length of the scheme at the start of text, when text starts with one
// followed by ":".
std::optional<std::size_t> SchemeLength(std::string_view text) {
  if (text.empty() || !IsAsciiLetter(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ':') return i;
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '+' && c != '-' &&
        c != '.') {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Failure> ParseUserInfo(std::string_view user_info, Url* url) {
  for (std::size_t i = 0; i < user_info.size(); ++i) {
    const char c = user_info[i];
    // "%" needs no look-ahead: CheckBytes saw two hex digits after each.
    if (!IsUnreserved(c) && !IsSubDelim(c) && c != ':' && c != '%') {
      return InvalidCharacter(user_info.substr(i), "user info");
    }
  }
  const std::size_t colon = user_info.find(':');
  url->user = std::string(user_info.substr(0, colon));
  if (colon != std::string_view::npos) {
    url->password = std::string(user_info.substr(colon + 1));
  }
  return std::nullopt;
}

std::optional<Failure> CheckIpv6Address(std::string_view address) {
  for (std::size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    if (!IsHexDigit(c) && c != ':' && c != '.') {
      return InvalidCharacter(address.substr(i), "IPv6 address");
    }
  }
  in6_addr parsed{};
  if (inet_pton(AF_INET6, std::string(address).c_str(), &parsed) != 1) {
    return Failure{"invalid IPv6 address " + QuoteForMessage(address)};
  }
  return std::nullopt;
}

// A registered name: unreserved bytes, and characters beyond ASCII as
// well-formed UTF-8, which the client turns into the name's ASCII form. No
// other byte and no percent escape: a name is never decoded.
std::optional<Failure> CheckHostName(std::string_view host) {
  for (std::string_view rest = host; !rest.empty();) {
    const std::string_view at = rest;
    const text::Utf8Piece piece = text::ConsumeUtf8Piece(&rest);
    const bool ascii = static_cast<unsigned char>(piece.bytes[0]) < 0x80;
    if (ascii ? !IsUnreserved(piece.bytes[0]) : !piece.valid) {
      return InvalidCharacter(at, "host name");
    }
  }
  return std::nullopt;
}

// Splits the authority into user info (before the last "@"), host and port
// (after the last ":" that follows the host).
std::optional<Failure> ParseAuthority(std::string_view authority, Url* url) {
  std::string_view host_port = authority;
  if (const std::size_t at = authority.rfind('@');
      at != std::string_view::npos) {
    if (auto failure = ParseUserInfo(authority.substr(0, at), url)) {
      return failure;
    }
    host_port = authority.substr(at + 1);
  }

  std::string_view host = host_port;
  std::string_view port;
  if (host_port.starts_with('[')) {
    const std::size_t close = host_port.find(']');
    if (close == std::string_view::npos) {
      return Failure{"missing \"]\" after IPv6 address"};
    }
    host = host_port.substr(1, close - 1);
    if (auto failure = CheckIpv6Address(host)) return failure;
    const std::string_view after = host_port.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        return Failure{"unexpected " + QuoteForMessage(after) +
                       " after IPv6 address"};
      }
      port = after.substr(1);
    }
    url->host_is_ipv6 = true;
  } else {
    if (const std::size_t colon = host_port.rfind(':');
        colon != std::string_view::npos) {
      host = host_port.substr(0, colon);
      port = host_port.substr(colon + 1);
    }
    if (auto failure = CheckHostName(host)) return failure;
  }
  if (!port.empty()) {
    if (Result<int> number = PortNumber(port); !number.ok()) {
      return number.failure();
    }
  }
  url->host = std::string(host);
  url->port = std::string(port);
  return std::nullopt;
}

}  // namespace

Result<Url> ParseUrlComponents(std::string_view text) {
  if (auto failure = CheckBytes(text)) return *failure;
  if (text.starts_with(':')) return Failure{"missing scheme before \":\""};

  Url url;
  std::string_view rest = text;
  // No scheme or authority holds "#" or "?", so the first of each ends what
  // comes before it wherever it stands.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?');
      question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (const auto scheme_length = SchemeLength(rest)) {
    url.scheme = text::LowerAscii(rest.substr(0, *scheme_length));
    rest = rest.substr(*scheme_length + 1);
  } else if (!rest.starts_with('/')) {
    // Such a segment would read as a scheme once the reference is written
    // out again.
    if (rest.substr(0, rest.find('/')).find(':') != std::string_view::npos) {
      return Failure{"colon in the first path segment of a relative reference"};
    }
  }

  if (rest.starts_with("//")) {
    const std::size_t slash = rest.find('/', 2);
    const std::string_view authority =
        rest.substr(2, slash == std::string_view::npos ? slash : slash - 2);
    url.has_authority = true;
    if (auto failure = ParseAuthority(authority, &url)) return *failure;
    rest = slash == std::string_view::npos ? std::string_view()
                                           : rest.substr(slash);
  }
  url.path = std::string(rest);
  return url;
}

Result<Url> ParseUrl(std::string_view text) {
  Result<Url> parsed = ParseUrlComponents(text);
  if (!parsed.ok()) {
    return Failure{"parse " + QuoteForMessage(text) + ": " +
                   parsed.failure().message};
  }
  return parsed;
}

}  // namespace grouppost::delivery::url
