/*
 * Masks secrets in place, from offset to terminator.
 */
#include "options/scrub.h"

#include <cstring>

namespace grouppost::options {

void ScrubSecrets(char** argv, const std::vector<SecretSpan>& secrets) {
  for (const SecretSpan& secret : secrets) {
    // For --token=abc, offset 8 keeps the option name readable.
    char* value = argv[secret.argument] + secret.offset;
    std::memset(value, '*', std::strlen(value));
  }
}

}  // namespace grouppost::options
