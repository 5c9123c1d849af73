#pragma once

#include <string>
#include <vector>

namespace grouppost::image {

// A podman of the image suite's own, as root: every folder it keeps is in
// one temporary folder, given through its configuration files, and no
// system folder is mounted over, so the suite runs from a tree anywhere.
// It runs runc with no resource limits of its own (the machine may lack
// CAP_SYS_RESOURCE), no events log, file locks in its folder instead of
// /dev/shm, and its containers in a cgroup of its own.
class PodmanFolder {
 public:
  // Makes the folder in the system's temporary folder; runc is the runtime's
  // path. Notes first which of podman's system places are absent.
  explicit PodmanFolder(const std::string& runc);
  // Removes the folder, the cgroup, and what podman 4.3 makes in a system
  // folder whatever its configuration (see the .cpp).
  ~PodmanFolder();
  PodmanFolder(const PodmanFolder&) = delete;
  PodmanFolder& operator=(const PodmanFolder&) = delete;

  // Empty when the folder and its configuration were made.
  const std::string& setup_error() const { return setup_error_; }
  const std::string& path() const { return dir_; }

  // podman's whole environment: the configuration files and its home.
  std::vector<std::string> Environment() const;
  // The options of podman run that keep a container in this podman's cgroup.
  std::vector<std::string> RunOptions() const;
  // Which of podman's and runc's default places for root (storage, run
  // state, temporary files, locks, runc's state, the cgroup parent), absent
  // at the start, exist now.
  std::vector<std::string> DefaultPlacesMade() const;

 private:
  std::string dir_;
  std::string cgroup_;  // the cgroup parent's name
  std::string setup_error_;
  std::vector<std::string> absent_defaults_;
};

}  // namespace grouppost::image
