#pragma once

#include <vector>

#include "options/parser.h"

namespace grouppost::options {

// Overwrites with '*' each secret value that the parse found in argv, so
// that /proc/PID/cmdline no longer shows the token while the request runs;
// the length stays visible. argv is the vector that was parsed.
void ScrubSecrets(char** argv, const std::vector<SecretSpan>& secrets);

}  // namespace grouppost::options
