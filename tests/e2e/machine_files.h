#pragma once

#include <string>
#include <vector>

#include "support/child_process.h"

namespace grouppost::e2e {

// A file of the machine's that one run sees with other contents: contents
// are bound over path (an existing file, /etc/resolv.conf say) for that run
// alone.
struct MachineFile {
  std::string path;
  std::string contents;
};

// launch run in a mount namespace of its own (unshare(1); without root, in
// a user namespace too) in which each of files is bound over its path, and
// nscd's socket folder, when there is one, is hidden, so that glibc reads
// the files given rather than asking the machine's cache. The files are written
// under a scratch folder named after tag, which the caller removes with
// RemoveMachineFiles(tag).
test_support::ChildSpec WithMachineFiles(test_support::ChildSpec launch,
                                         const std::vector<MachineFile>& files,
                                         const std::string& tag);
void RemoveMachineFiles(const std::string& tag);

}  // namespace grouppost::e2e
