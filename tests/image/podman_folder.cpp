#include "image/podman_folder.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace grouppost::image {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSystemStorage = "/var/lib/containers/storage";

// Where podman 4.3 and runc keep their state as root unless told otherwise:
// the configuration below moves each one into the folder.
constexpr const char* kDefaultPlaces[] = {
    kSystemStorage,                         // storage (graphroot)
    "/run/containers/storage",              // its run state (runroot)
    "/run/libpod",                          // podman's temporary files
    "/dev/shm/libpod_lock",                 // lock_type "shm"
    "/run/runc",                            // runc's state (--root)
    "/sys/fs/cgroup/libpod_parent",         // cgroupfs's parent: version 2
    "/sys/fs/cgroup/memory/libpod_parent",  // or a version 1 controller
};

// What podman 4.3 makes as root whatever its configuration: the image
// library's blob-info cache, whose folder it takes from no setting (newer
// podman keeps it in the storage). Removed at the end, deepest first and a
// folder only when empty, unless a podman keeps its storage beside it: then
// it is that podman's. Suites that run side by side share it, so it is the
// last one to end that removes it. The other such write, the archive that
// podman load unpacks once in /var/tmp, podman removes before it returns.
constexpr const char* kLeftovers[] = {
    "/var/lib/containers/cache/blob-info-cache-v1.boltdb",
    "/var/lib/containers/cache",
    "/var/lib/containers",
};

bool Exists(const std::string& path) {
  std::error_code failed;
  return fs::exists(fs::symlink_status(path, failed));
}

// text as a TOML basic string.
std::string Toml(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// text as one word of sh.
std::string Sh(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Writes text to path; false when it could not.
bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  return !file.fail();
}

// Removes a cgroup and those below it, each with rmdir (a cgroup's files
// are the kernel's and cannot be unlinked); one that still holds a process
// stays.
void RemoveCgroup(const fs::path& cgroup) {
  std::error_code failed;
  for (fs::directory_iterator entry(cgroup, failed), end;
       !failed && entry != end; entry.increment(failed)) {
    if (entry->is_directory(failed) && !entry->is_symlink(failed))
      RemoveCgroup(entry->path());
  }
  rmdir(cgroup.c_str());
}

}  // namespace

PodmanFolder::PodmanFolder(const std::string& runc) {
  for (const char* place : kDefaultPlaces) {
    if (!Exists(place)) absent_defaults_.push_back(place);
  }
  std::string pattern = fs::temp_directory_path() / "grouppost-image.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    setup_error_ = "mkdtemp " + pattern + ": " + std::strerror(errno);
    return;
  }
  dir_ = pattern;
  cgroup_ = fs::path(dir_).filename().string();
  std::error_code failed;
  for (const char* sub : {"/home", "/tmp", "/network"}) {
    if (!failed) fs::create_directories(dir_ + sub, failed);
  }
  // podman's cleanup process, which conmon starts when a container ends,
  // runs runc delete with none of the --runtime-flag options of the podman
  // that made the container; so the runtime itself names runc's state folder.
  const std::string runtime = dir_ + "/runc";
  const std::string temporary = Toml(dir_ + "/tmp");
  std::ostringstream containers_conf;
  containers_conf << "[containers]\n"
                  << "default_ulimits = []\n"
                  << "[engine]\n"
                  << "runtime = \"runc\"\n"
                  << "cgroup_manager = \"cgroupfs\"\n"
                  << "events_logger = \"none\"\n"
                  << "lock_type = \"file\"\n"
                  << "tmp_dir = " << temporary << "\n"
                  << "image_copy_tmp_dir = " << temporary << "\n"
                  << "[engine.runtimes]\n"
                  << "runc = [" << Toml(runtime) << "]\n"
                  << "[network]\n"
                  << "network_config_dir = " << Toml(dir_ + "/network") << "\n";
  std::ostringstream storage_conf;
  storage_conf << "[storage]\n"
               << "driver = \"vfs\"\n"
               << "graphroot = " << Toml(dir_ + "/storage") << "\n"
               << "runroot = " << Toml(dir_ + "/run") << "\n";
  const std::string wrapper = "#!/bin/sh\nexec " + Sh(runc) + " --root " +
                              Sh(dir_ + "/runc-state") + " \"$@\"\n";
  const bool written =
      !failed && WriteFile(dir_ + "/containers.conf", containers_conf.str()) &&
      WriteFile(dir_ + "/storage.conf", storage_conf.str()) &&
      WriteFile(runtime, wrapper);
  fs::permissions(runtime, fs::perms::owner_all, failed);
  if (!written || failed)
    setup_error_ = "cannot write podman's files in " + dir_;
}

PodmanFolder::~PodmanFolder() {
  std::error_code ignored;
  if (!dir_.empty()) {
    // The storage driver (vfs) mounts nothing, so all of it unlinks.
    fs::remove_all(dir_, ignored);
    // Version 2 has one hierarchy, version 1 one for each controller.
    RemoveCgroup("/sys/fs/cgroup/" + cgroup_);
    std::error_code failed;
    for (fs::directory_iterator hierarchy("/sys/fs/cgroup", failed), end;
         !failed && hierarchy != end; hierarchy.increment(failed)) {
      RemoveCgroup(hierarchy->path() / cgroup_);
    }
  }
  if (!Exists(kSystemStorage)) {
    for (const char* place : kLeftovers) fs::remove(place, ignored);
  }
}

std::vector<std::string> PodmanFolder::Environment() const {
  return {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=" + dir_ + "/home",
          "TMPDIR=" + dir_ + "/tmp",
          "CONTAINERS_CONF=" + dir_ + "/containers.conf",
          "CONTAINERS_STORAGE_CONF=" + dir_ + "/storage.conf"};
}

std::vector<std::string> PodmanFolder::RunOptions() const {
  return {"--cgroup-parent", "/" + cgroup_};
}

std::vector<std::string> PodmanFolder::DefaultPlacesMade() const {
  std::vector<std::string> made;
  for (const std::string& place : absent_defaults_) {
    if (Exists(place)) made.push_back(place);
  }
  return made;
}

}  // namespace grouppost::image
