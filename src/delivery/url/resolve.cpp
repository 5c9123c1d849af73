#include "delivery/url/resolve.h"

#include <string>
#include <string_view>

#include "delivery/url/parse.h"

namespace grouppost::delivery::url {
namespace {

// Drops the last segment of output and the "/" before it, if any.
void DropLastSegment(std::string* output) {
  const std::size_t slash = output->rfind('/');
  output->erase(slash == std::string::npos ? 0 : slash);
}

// Removes "." and ".." segments the way reference resolution does, step for
// step, so that the abnormal cases ("/../g", "g/../..") end up where every
// conforming resolver puts them.
std::string RemoveDotSegments(std::string_view path) {
  std::string input(path);
  std::string output;
  std::size_t i = 0;  // the input still to read is input.substr(i)
  while (i < input.size()) {
    const std::string_view rest = std::string_view(input).substr(i);
    if (rest.starts_with("../")) {
      i += 3;
    } else if (rest.starts_with("./")) {
      i += 2;
    } else if (rest.starts_with("/./")) {
      i += 2;
    } else if (rest == "/.") {
      input[i + 1] = '/';  // the input becomes "/"
      i += 1;
    } else if (rest.starts_with("/../")) {
      i += 3;
      DropLastSegment(&output);
    } else if (rest == "/..") {
      input[i + 2] = '/';  // the input becomes "/"
      i += 2;
      DropLastSegment(&output);
    } else if (rest == "." || rest == "..") {
      i = input.size();
    } else {
      std::size_t end = input.find('/', i + 1);
      if (end == std::string::npos) end = input.size();
      output.append(input, i, end - i);
      i = end;
    }
  }
  return output;
}

std::string MergePaths(const Url& base, std::string_view reference_path) {
  if (base.has_authority && base.path.empty()) {
    return "/" + std::string(reference_path);
  }
  const std::size_t slash = base.path.rfind('/');
  if (slash == std::string::npos) return std::string(reference_path);
  return base.path.substr(0, slash + 1) + std::string(reference_path);
}

}  // namespace

Url ResolveParsedReference(const Url& base, const Url& reference) {
  Url target;
  if (!reference.scheme.empty() || reference.has_authority) {
    target = reference;
    target.path = RemoveDotSegments(reference.path);
    if (reference.scheme.empty()) target.scheme = base.scheme;
    return target;
  }
  target = base;
  if (reference.path.empty()) {
    if (reference.query) target.query = reference.query;
  } else {
    target.path = RemoveDotSegments(reference.path.starts_with('/')
                                        ? reference.path
                                        : MergePaths(base, reference.path));
    target.query = reference.query;
  }
  target.fragment = reference.fragment;
  return target;
}

Result<Url> ResolveReference(const Url& base, std::string_view reference) {
  Result<Url> parsed = ParseUrl(reference);
  if (!parsed.ok()) return parsed.failure();
  return ResolveParsedReference(base, parsed.value());
}

}  // namespace grouppost::delivery::url
