// TestCaFile, compiled into each suite with the folder its CA fixture makes
// (GROUPPOST_TEST_CA_DIR): the loopback CA, or the named one of the runs in
// an empty root. The rest of the suites' support is built once for all.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/grouppost_run.h"

namespace grouppost::e2e {

std::string TestCaFile(const std::string& name) {
  // make_test_ca.sh makes the CA in the same place.
  const std::filesystem::path built_in = GROUPPOST_TEST_CA_DIR;
  const char* scratch = std::getenv("GROUPPOST_TEST_SCRATCH");
  const std::filesystem::path dir =
      scratch != nullptr && *scratch != '\0'
          ? std::filesystem::path(scratch) / built_in.filename()
          : built_in;
  return (dir / name).string();
}

}  // namespace grouppost::e2e
