/*
 * Turns a launch into an unshare command whose bash script makes the bind mounts and then execs
 * the wanted program. The new argv holds the mounts as source and target pairs, then "--", the
 * program's path and its whole argv, in the order the script shifts through them. The scratch
 * folder depends on the tag alone, so runs that overlap need different tags.
 */
#include "machine_files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "grouppost_run.h"

namespace grouppost::e2e {
namespace {

namespace fs = std::filesystem;

// Binds each SOURCE over its TARGET up to "--", then runs the program with
// its own argv[0].
constexpr const char* kBindThenRun = R"(set -e
while [ "$1" != -- ]; do mount --bind "$1" "$2"; shift 2; done
shift
program=$1
shift
exec -a "$1" "$program" "${@:2}")";

constexpr const char* kNscdFolder = "/run/nscd";

std::string FolderOf(const std::string& tag) {
  return ScratchPath("machine_files_" + tag);
}

}  // namespace

test_support::ChildSpec WithMachineFiles(test_support::ChildSpec launch,
                                         const std::vector<MachineFile>& files,
                                         const std::string& tag) {
  const std::string folder = FolderOf(tag);
  fs::create_directories(folder + "/empty");
  std::vector<std::string> argv = {"unshare", "--mount", "--propagation",
                                   "private"};
  // Mounting takes root, which a user namespace grants within itself.
  if (geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-root-user"});
  // The last "bash" becomes the script's $0, so the pairs start at $1.
  argv.insert(argv.end(), {"/bin/bash", "-c", kBindThenRun, "bash"});
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string source = folder + "/" + std::to_string(i);
    // The temporary stream closes here, so the contents are written before the launch.
    std::ofstream(source, std::ios::binary) << files[i].contents;
    argv.insert(argv.end(), {source, files[i].path});
  }
  if (fs::is_directory(kNscdFolder)) {
    argv.insert(argv.end(), {folder + "/empty", kNscdFolder});
  }
  argv.push_back("--");
  argv.push_back(launch.program);
  argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
  launch.program = "/usr/bin/unshare";
  launch.argv = std::move(argv);
  return launch;
}

void RemoveMachineFiles(const std::string& tag) {
  std::error_code ignored;
  fs::remove_all(FolderOf(tag), ignored);
}

}  // namespace grouppost::e2e
