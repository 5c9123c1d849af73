// The lock-down's real effect: a child process locks itself down and tries
// each call it forbids and each that the program still needs; a control
// child without it shows that every forbidden call would work here.
#include "lockdown/lockdown.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <linux/reboot.h>
#include <mqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lockdown/syscall_filter.h"
#include "support/fd.h"
#include "support/hide_landlock.h"

namespace {

namespace fs = std::filesystem;
using grouppost::lockdown::FilterIsForStaticBinary;
using grouppost::lockdown::LockDown;
using grouppost::lockdown::LockdownReport;
using grouppost::test_support::UniqueFd;
using namespace std::chrono_literals;

// 0 when a call worked, else its errno.
int Outcome(bool worked) { return worked ? 0 : errno; }

// What the probes reach outside the child: a scratch folder with a file for
// each probe that changes one, a descriptor open for writing on one of them
// (as standard output may be), a pseudo-terminal, a loopback TCP listener, a
// listener on a path-named UNIX socket (as systemd-resolved's is), and a
// sibling process that lets any process trace it, and a message queue. All
// of it goes at the end of the test.
class Surroundings {
 public:
  Surroundings() {
    std::string pattern =
        fs::temp_directory_path() / "grouppost-lockdown.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    fs::create_directory(folder_ / "sub");
    for (const char* name : kFiles) std::ofstream(folder_ / name) << "x";
    fs::create_directory(folder_ / "rmdir_me");
    for (const char* attribute : {"user.a", "user.b", "user.c"}) {
      if (setxattr(Path("xattr_me").c_str(), attribute, "1", 1, 0) != 0) return;
    }
    const UniqueFd attributes(
        open(Path("attr_me").c_str(), O_RDONLY | O_CLOEXEC));
    if (ioctl(attributes.get(), FS_IOC_GETFLAGS, &file_flags_) != 0) return;
    queue_ = "/grouppost-lockdown-" + std::to_string(getpid());
    const mqd_t queue =
        mq_open(queue_.c_str(), O_RDWR | O_CREAT, 0600, nullptr);
    if (queue == static_cast<mqd_t>(-1)) return;
    mq_close(queue);
    written_ = UniqueFd(open(Path("inherited").c_str(), O_WRONLY | O_CLOEXEC));
    terminal_ = UniqueFd(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!terminal_.valid() || grantpt(terminal_.get()) != 0 ||
        unlockpt(terminal_.get()) != 0) {
      return;
    }
    const char* name = ptsname(terminal_.get());
    if (name == nullptr) return;
    terminal_side_ = UniqueFd(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!written_.valid() || !terminal_side_.valid()) return;
    tcp_ = UniqueFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in tcp_address{};
    tcp_address.sin_family = AF_INET;
    tcp_address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof tcp_address;
    if (bind(tcp_.get(), reinterpret_cast<sockaddr*>(&tcp_address), length) !=
            0 ||
        listen(tcp_.get(), 4) != 0 ||
        getsockname(tcp_.get(), reinterpret_cast<sockaddr*>(&tcp_address),
                    &length) != 0) {
      return;
    }
    tcp_address_ = tcp_address;
    unix_ = UniqueFd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un unix_address = UnixAddress("listening.sock");
    if (bind(unix_.get(), reinterpret_cast<const sockaddr*>(&unix_address),
             sizeof unix_address) != 0 ||
        listen(unix_.get(), 4) != 0) {
      return;
    }
    sibling_ = fork();
    if (sibling_ == 0) {
      prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0L, 0L, 0L);  // for Yama
      for (;;) pause();
    }
  }
  ~Surroundings() {
    if (!queue_.empty()) mq_unlink(queue_.c_str());
    if (sibling_ > 0) {
      kill(sibling_, SIGKILL);
      waitpid(sibling_, nullptr, 0);
    }
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  Surroundings(const Surroundings&) = delete;
  Surroundings& operator=(const Surroundings&) = delete;

  bool ok() const { return sibling_ > 0; }
  std::string Path(const char* name) const { return folder_ / name; }
  sockaddr_un UnixAddress(const char* name) const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  Path(name).c_str());
    return address;
  }
  const sockaddr_in& tcp_address() const { return tcp_address_; }
  pid_t sibling() const { return sibling_; }
  int file_flags() const { return file_flags_; }  // attr_me's, FS_IOC_GETFLAGS
  const std::string& queue() const { return queue_; }
  int written() const { return written_.get(); }         // open for writing
  int terminal() const { return terminal_side_.get(); }  // a pty's slave

 private:
  static constexpr const char* kFiles[] = {
      "write_me",   "truncate_me", "unlink_me",  "unlink2_me",
      "unlink3_me", "rename_me",   "rename2_me", "rename3_me",
      "rename4_me", "link_me",     "chmod_me",   "chown_me",
      "xattr_me",   "utime_me",    "inherited",  "attr_me"};

  fs::path folder_;
  UniqueFd written_;
  UniqueFd terminal_;
  UniqueFd terminal_side_;
  UniqueFd tcp_;
  sockaddr_in tcp_address_{};
  UniqueFd unix_;
  int file_flags_ = 0;
  std::string queue_;
  pid_t sibling_ = -1;
};

int ConnectTo(int family, const sockaddr* address, socklen_t length) {
  const UniqueFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Outcome(fd.valid() && connect(fd.get(), address, length) == 0);
}

int BindUnix(const sockaddr_un& address) {
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Outcome(fd.valid() &&
                 bind(fd.get(), reinterpret_cast<const sockaddr*>(&address),
                      sizeof address) == 0);
}

int OpenSocket(int family) {
  const UniqueFd fd(socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return Outcome(fd.valid());
}

int OpenAndClose(const std::string& path, int flags) {
  const UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC, 0600));
  return Outcome(fd.valid());
}

int Fork() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  if (child < 0) return errno;
  waitpid(child, nullptr, 0);
  return 0;
}

int StartThread() {
  pthread_t thread{};
  const int error = pthread_create(
      &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
  if (error == 0) pthread_join(thread, nullptr);
  return error;
}

int Mount(const std::string& target) {
  if (mount("none", target.c_str(), "tmpfs", 0, nullptr) != 0) return errno;
  umount2(target.c_str(), MNT_DETACH);
  return 0;
}

// Whether /proc/self/status shows every capability set empty; the bounding
// set too where the process could drop it (as root).
bool NoCapabilities() {
  std::ifstream status("/proc/self/status");
  int empty = 0;
  for (std::string line; std::getline(status, line);) {
    for (const char* set :
         {"CapInh:", "CapPrm:", "CapEff:", "CapBnd:", "CapAmb:"}) {
      if (line.rfind(set, 0) == 0 &&
          line.find_first_not_of("0", line.find_first_not_of(" \t", 7)) ==
              std::string::npos) {
        ++empty;
      }
    }
  }
  errno = EPERM;
  return empty == 5 || (empty == 4 && geteuid() != 0);
}

// Starts a thread by the C library's clone, with flags, on a stack of its
// own, and waits for it (bounded).
int CloneThread(int flags) {
  static std::atomic<bool> ran;
  alignas(16) static char stack[64 * 1024];
  ran = false;
  const int tid = clone(
      [](void*) {
        ran = true;
        return 0;
      },
      stack + sizeof stack, flags, nullptr);
  if (tid < 0) return errno;
  for (int i = 0; i < 1000 && !ran; ++i) usleep(1000);
  usleep(10000);  // for it to leave the stack
  return 0;
}

int Execute() {
  char program[] = "/bin/true";
  char* const argv[] = {program, nullptr};
  char* const envp[] = {nullptr};
  execve(program, argv, envp);
  return errno;  // only when refused: else the child is /bin/true now
}

// A system call by its number, so that the probe names the call that is
// tried, whichever the C library would have used (openat for open,
// unlinkat for unlink).
template <typename... Args>
int Call(long number, Args... args) {
  return Outcome(syscall(number, args...) >= 0);
}

#ifndef SYS_fchmodat2
#define SYS_fchmodat2 452  // Linux 6.6; one number on every architecture
#endif

int OpenAt2(const std::string& path, std::uint64_t flags) {
  open_how how{};
  how.flags = flags;
  return Call(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
}

// Signal 0 to pid: only the permission checks, nothing is delivered.
int QueueSignal(pid_t pid, bool to_thread) {
  siginfo_t info{};
  info.si_code = SI_QUEUE;
  info.si_pid = getpid();
  info.si_uid = getuid();
  return to_thread ? Call(SYS_rt_tgsigqueueinfo, pid, pid, 0, &info)
                   : Call(SYS_rt_sigqueueinfo, pid, 0, &info);
}

int SignalThroughPidfd(pid_t pid) {
  const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return errno;
  return Call(SYS_pidfd_send_signal, pidfd.get(), 0, nullptr, 0);
}

struct Probe {
  std::string name;
  std::function<int(const Surroundings&)> attempt;  // 0 or an errno
  int refused_with = 0;       // the errno once locked; 0: EPERM or EACCES
  bool works_without = true;  // the control child's attempt works (or, if
                              // not, fails otherwise than refused_with)
};

// A probe for each flag that asks open or openat for writing, creating or
// truncating; an O_TMPFILE is opened in the folder itself.
void AddOpenProbes(std::vector<Probe>* probes) {
  struct Flags {
    const char* name;
    int flags;
    const char* file;
  };
  static constexpr Flags kFlags[] = {
      {"O_WRONLY", O_WRONLY, "write_me"},
      {"O_RDWR", O_RDWR, "write_me"},
      {"O_CREAT", O_RDONLY | O_CREAT, nullptr},
      {"O_TRUNC", O_RDONLY | O_TRUNC, "write_me"},
      {"O_TMPFILE", O_WRONLY | O_TMPFILE, "."},
  };
  for (const Flags& f : kFlags) {
    const std::string suffix = std::string(" with ") + f.name;
#ifdef SYS_open
    probes->push_back(
        {"open" + suffix, [f](const Surroundings& s) {
           return Call(SYS_open, s.Path(f.file ? f.file : "new_open").c_str(),
                       f.flags, 0600);
         }});
#endif
    probes->push_back({"openat" + suffix, [f](const Surroundings& s) {
                         return Call(
                             SYS_openat, AT_FDCWD,
                             s.Path(f.file ? f.file : "new_openat").c_str(),
                             f.flags, 0600);
                       }});
  }
  probes->push_back({"openat2 for writing",
                     [](const Surroundings& s) {
                       return OpenAt2(s.Path("write_me"), O_WRONLY);
                     },
                     ENOSYS});
}

// Every other call that changes the file system, each by its number, on an
// architecture that has it. Standard output stands for the descriptor open
// for writing.
void AddFileSystemProbes(std::vector<Probe>* probes) {
  using S = const Surroundings&;
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  const std::vector<Probe> calls = {
#ifdef SYS_creat
      {"creat",
       [](S s) { return Call(SYS_creat, s.Path("new_creat").c_str(), 0600); }},
#endif
#ifdef SYS_unlink
      {"unlink",
       [](S s) { return Call(SYS_unlink, s.Path("unlink2_me").c_str()); }},
#endif
      {"unlinkat",
       [](S s) {
         return Call(SYS_unlinkat, AT_FDCWD, s.Path("unlink3_me").c_str(), 0);
       }},
#ifdef SYS_rmdir
      {"rmdir",
       [](S s) { return Call(SYS_rmdir, s.Path("rmdir_me").c_str()); }},
#endif
#ifdef SYS_rename
      {"rename",
       [](S s) {
         return Call(SYS_rename, s.Path("rename2_me").c_str(),
                     s.Path("renamed2").c_str());
       }},
#endif
#ifdef SYS_renameat
      {"renameat",
       [](S s) {
         return Call(SYS_renameat, AT_FDCWD, s.Path("rename3_me").c_str(),
                     AT_FDCWD, s.Path("renamed3").c_str());
       }},
#endif
      {"renameat2",
       [](S s) {
         return Call(SYS_renameat2, AT_FDCWD, s.Path("rename4_me").c_str(),
                     AT_FDCWD, s.Path("renamed4").c_str(), 0);
       }},
#ifdef SYS_link
      {"link",
       [](S s) {
         return Call(SYS_link, s.Path("link_me").c_str(),
                     s.Path("linked1").c_str());
       }},
#endif
      {"linkat",
       [](S s) {
         return Call(SYS_linkat, AT_FDCWD, s.Path("link_me").c_str(), AT_FDCWD,
                     s.Path("linked2").c_str(), 0);
       }},
#ifdef SYS_symlink
      {"symlink",
       [](S s) {
         return Call(SYS_symlink, "link_me", s.Path("symlink1").c_str());
       }},
#endif
      {"symlinkat",
       [](S s) {
         return Call(SYS_symlinkat, "link_me", AT_FDCWD,
                     s.Path("symlink2").c_str());
       }},
#ifdef SYS_mkdir
      {"mkdir",
       [](S s) { return Call(SYS_mkdir, s.Path("dir1").c_str(), 0700); }},
#endif
      {"mkdirat",
       [](S s) {
         return Call(SYS_mkdirat, AT_FDCWD, s.Path("dir2").c_str(), 0700);
       }},
#ifdef SYS_mknod
      {"mknod",
       [](S s) {
         return Call(SYS_mknod, s.Path("fifo1").c_str(), S_IFIFO | 0600, 0);
       }},
#endif
      {"mknodat",
       [](S s) {
         return Call(SYS_mknodat, AT_FDCWD, s.Path("fifo2").c_str(),
                     S_IFIFO | 0600, 0);
       }},
#ifdef SYS_chmod
      {"chmod",
       [](S s) { return Call(SYS_chmod, s.Path("chmod_me").c_str(), 0640); }},
#endif
      {"fchmod", [](S s) { return Call(SYS_fchmod, s.written(), 0640); }},
      {"fchmodat",
       [](S s) {
         return Call(SYS_fchmodat, AT_FDCWD, s.Path("chmod_me").c_str(), 0640);
       }},
      {"fchmodat2",
       [](S s) {
         return Call(SYS_fchmodat2, AT_FDCWD, s.Path("chmod_me").c_str(), 0640,
                     0);
       }},
#ifdef SYS_chown
      {"chown",
       [uid, gid](S s) {
         return Call(SYS_chown, s.Path("chown_me").c_str(), uid, gid);
       }},
#endif
      {"fchown",
       [uid, gid](S s) { return Call(SYS_fchown, s.written(), uid, gid); }},
#ifdef SYS_lchown
      {"lchown",
       [uid, gid](S s) {
         return Call(SYS_lchown, s.Path("chown_me").c_str(), uid, gid);
       }},
#endif
      {"fchownat",
       [uid, gid](S s) {
         return Call(SYS_fchownat, AT_FDCWD, s.Path("chown_me").c_str(), uid,
                     gid, 0);
       }},
      {"setxattr",
       [](S s) {
         return Call(SYS_setxattr, s.Path("xattr_me").c_str(), "user.new1", "1",
                     1, 0);
       }},
      {"lsetxattr",
       [](S s) {
         return Call(SYS_lsetxattr, s.Path("xattr_me").c_str(), "user.new2",
                     "1", 1, 0);
       }},
      {"fsetxattr",
       [](S s) {
         return Call(SYS_fsetxattr, s.written(), "user.new3", "1", 1, 0);
       }},
      {"removexattr",
       [](S s) {
         return Call(SYS_removexattr, s.Path("xattr_me").c_str(), "user.a");
       }},
      {"lremovexattr",
       [](S s) {
         return Call(SYS_lremovexattr, s.Path("xattr_me").c_str(), "user.b");
       }},
      {"fremovexattr",
       [](S s) {
         const UniqueFd fd(
             open(s.Path("xattr_me").c_str(), O_RDONLY | O_CLOEXEC));
         return Call(SYS_fremovexattr, fd.get(), "user.c");
       }},
      // Newer than Debian 12's headers: by their numbers, which every
      // architecture shares. Without the filter these arguments are
      // refused as invalid.
      {"setxattrat",
       [](S) { return Call(463, -1, nullptr, 0, nullptr, nullptr, 0); }, ENOSYS,
       false},
      {"removexattrat", [](S) { return Call(466, -1, nullptr, 0, nullptr); },
       ENOSYS, false},
      {"file_setattr", [](S) { return Call(469, -1, nullptr, nullptr, 0, 0); },
       ENOSYS, false},
#ifdef SYS_utime
      {"utime",
       [](S s) {
         return Call(SYS_utime, s.Path("utime_me").c_str(), nullptr);
       }},
#endif
#ifdef SYS_utimes
      {"utimes",
       [](S s) {
         return Call(SYS_utimes, s.Path("utime_me").c_str(), nullptr);
       }},
#endif
      {"utimensat",
       [](S s) {
         return Call(SYS_utimensat, AT_FDCWD, s.Path("utime_me").c_str(),
                     nullptr, 0);
       }},
#ifdef SYS_futimesat
      {"futimesat",
       [](S s) {
         return Call(SYS_futimesat, AT_FDCWD, s.Path("utime_me").c_str(),
                     nullptr);
       }},
#endif
      {"ftruncate", [](S s) { return Call(SYS_ftruncate, s.written(), 0); }},
      {"fallocate",
       [](S s) { return Call(SYS_fallocate, s.written(), 0, 0, 4096); }},
  };
  probes->insert(probes->end(), calls.begin(), calls.end());
}

// Typing into the terminal, and signals to the test itself, the child's
// parent (signal 0: permission checks only).
void AddTerminalAndSignalProbes(std::vector<Probe>* probes) {
  using S = const Surroundings&;
  const std::vector<Probe> calls = {
      {"TIOCSTI",
       [](S s) {
         const char c = ' ';
         return Call(SYS_ioctl, s.terminal(), TIOCSTI, &c);
       }},
      // The kernel reads the request as 32 bits: the bits above must not
      // carry it past the rule.
      {"TIOCSTI with bits above 32",
       [](S s) {
         const char c = ' ';
         return Call(SYS_ioctl, s.terminal(), (1UL << 32) | TIOCSTI, &c);
       }},
      // No console here: without the filter the terminal refuses it.
      {"TIOCLINUX",
       [](S s) {
         char subcode = 0;
         return Call(SYS_ioctl, s.terminal(), TIOCLINUX, &subcode);
       },
       EPERM, false},
      {"kill the parent", [](S) { return Call(SYS_kill, getppid(), 0); }},
      {"tkill the parent", [](S) { return Call(SYS_tkill, getppid(), 0); }},
      {"tgkill the parent",
       [](S) { return Call(SYS_tgkill, getppid(), getppid(), 0); }},
      {"queue a signal to the parent",
       [](S) { return QueueSignal(getppid(), false); }},
      {"queue a signal to the parent's thread",
       [](S) { return QueueSignal(getppid(), true); }},
      {"signal the parent through a pidfd",
       [](S) { return SignalThroughPidfd(getppid()); }},
  };
  probes->insert(probes->end(), calls.begin(), calls.end());
}

// A descriptor of another process's, taken with pidfd_getfd (which needs no
// ptrace attach) and written through.
int StealDescriptor(pid_t pid) {
  const UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd.valid()) return errno;
  const UniqueFd stolen(
      static_cast<int>(syscall(SYS_pidfd_getfd, pidfd.get(), 2, 0)));
  return Outcome(stolen.valid());
}

// An fcntl on a socket of its own.
int OnASocket(int command, long value) {
  const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return errno;
  return Outcome(fcntl(fd.get(), command, value) == 0);
}

// The routes that a deny-list left open: another process's descriptors,
// attributes set through a descriptor open for reading, a terminal's line
// discipline, other processes' limits, priority and signals, namespaces, a
// message queue of another process's, a call the list does not name, and
// what only root may do (each with arguments the kernel refuses, or a
// harmless one, so that the control changes nothing).
void AddRouteProbes(std::vector<Probe>* probes) {
  using S = const Surroundings&;
  const std::vector<Probe> calls = {
      {"pidfd_getfd of another process",
       [](S s) { return StealDescriptor(s.sibling()); }},
      {"FS_IOC_SETFLAGS on a descriptor open for reading",
       [](S s) {
         const UniqueFd fd(
             open(s.Path("attr_me").c_str(), O_RDONLY | O_CLOEXEC));
         int flags = s.file_flags() | FS_NODUMP_FL;
         return Call(SYS_ioctl, fd.get(), FS_IOC_SETFLAGS, &flags);
       }},
      {"TIOCSETD on the terminal",
       [](S s) {
         int discipline = N_TTY;
         return Call(SYS_ioctl, s.terminal(), TIOCSETD, &discipline);
       }},
      {"prlimit64 of another process",
       [](S s) {
         rlimit limit{};
         return Call(SYS_prlimit64, s.sibling(), RLIMIT_CORE, nullptr, &limit);
       }},
      {"setpriority of another process",
       [](S s) { return Call(SYS_setpriority, PRIO_PROCESS, s.sibling(), 0); }},
      {"F_SETOWN to another process",
       [](S s) { return OnASocket(F_SETOWN, s.sibling()); }},
      {"F_SETSIG", [](S) { return OnASocket(F_SETSIG, SIGTERM); }},
      {"O_ASYNC through F_SETFL",
       [](S) { return OnASocket(F_SETFL, O_ASYNC); }},
      {"clone a thread in a new UTS namespace",
       [](S) {
         return CloneThread(CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND |
                            CLONE_THREAD | CLONE_SYSVSEM | CLONE_NEWUTS);
       }},
      {"mq_unlink of another process's queue",
       [](S s) { return Outcome(mq_unlink(s.queue().c_str()) == 0); }},
      {"personality, a call the list does not name",
       [](S) { return Call(SYS_personality, 0xFFFFFFFFUL); }, ENOSYS},
      {"settimeofday without a time",
       [](S) { return Call(SYS_settimeofday, nullptr, nullptr); }},
      {"syslog's buffer size",
       [](S) { return Call(SYS_syslog, 10, nullptr, 0); }},
      // The kernel refuses these arguments as invalid or missing.
      {"reboot", [](S) { return Call(SYS_reboot, 0, 0, 0, nullptr); }, ENOSYS,
       false},
      {"sethostname", [](S) { return Call(SYS_sethostname, "x", 1UL << 20); },
       ENOSYS, false},
      {"acct", [](S) { return Call(SYS_acct, "/nonexistent/grouppost"); },
       ENOSYS, false},
      {"swapon",
       [](S) { return Call(SYS_swapon, "/nonexistent/grouppost", 0); }, ENOSYS,
       false},
  };
  probes->insert(probes->end(), calls.begin(), calls.end());
}

// Reaching a named UNIX socket, which the static binary's filter refuses
// (the default build's keeps it).
std::vector<Probe> UnixSocketProbes() {
  return {
      {"open a UNIX socket",
       [](const Surroundings&) { return OpenSocket(AF_UNIX); }},
      // The kernel reads the family as an int: the bits above must not carry
      // it past the rule.
      {"open a UNIX socket with bits above 32",
       [](const Surroundings&) {
         return Call(SYS_socket, (1UL << 32) | AF_UNIX,
                     SOCK_STREAM | SOCK_CLOEXEC, 0);
       }},
      {"connect to a named UNIX socket",
       [](const Surroundings& s) {
         const sockaddr_un address = s.UnixAddress("listening.sock");
         return ConnectTo(AF_UNIX, reinterpret_cast<const sockaddr*>(&address),
                          sizeof address);
       }},
  };
}

// The calls the lock-down forbids (with UNIX sockets, the static binary's).
// execve comes last: when it works, the child becomes /bin/true and reports
// nothing more.
std::vector<Probe> ForbiddenProbes(bool unix_refused) {
  std::vector<Probe> probes = {
      {"create a file",
       [](const Surroundings& s) {
         return OpenAndClose(s.Path("new"), O_WRONLY | O_CREAT | O_EXCL);
       }},
      {"open a file for writing",
       [](const Surroundings& s) {
         return OpenAndClose(s.Path("write_me"), O_WRONLY);
       }},
      {"truncate a file",
       [](const Surroundings& s) {
         return Outcome(truncate(s.Path("truncate_me").c_str(), 0) == 0);
       }},
      {"unlink a file",
       [](const Surroundings& s) {
         return Outcome(unlink(s.Path("unlink_me").c_str()) == 0);
       }},
      {"make a directory",
       [](const Surroundings& s) {
         return Outcome(mkdir(s.Path("new_dir").c_str(), 0700) == 0);
       }},
      {"rename into another directory",
       [](const Surroundings& s) {
         return Outcome(rename(s.Path("rename_me").c_str(),
                               s.Path("sub/renamed").c_str()) == 0);
       }},
      {"make a named socket",
       [](const Surroundings& s) {
         return BindUnix(s.UnixAddress("new.sock"));
       }},
  };
  if (unix_refused) {
    const std::vector<Probe> unix_probes = UnixSocketProbes();
    probes.insert(probes.end(), unix_probes.begin(), unix_probes.end());
  }
  AddOpenProbes(&probes);
  AddFileSystemProbes(&probes);
  AddTerminalAndSignalProbes(&probes);
  AddRouteProbes(&probes);
  const std::vector<Probe> rest = {
      {"fork", [](const Surroundings&) { return Fork(); }},
      {"ptrace a sibling",
       [](const Surroundings& s) {
         return Outcome(ptrace(PTRACE_ATTACH, s.sibling(), nullptr, nullptr) ==
                        0);
       }},
      {"mount", [](const Surroundings& s) { return Mount(s.Path("sub")); }},
      {"execve", [](const Surroundings&) { return Execute(); }},
  };
  probes.insert(probes.end(), rest.begin(), rest.end());
  return probes;
}

// The calls the program still needs after the lock-down (and, in the default
// build, UNIX sockets). The child's report itself is a write to an inherited
// pipe.
std::vector<Probe> NeededProbes(bool unix_refused) {
  std::vector<Probe> probes = {
      {"read /etc/hosts",
       [](const Surroundings&) {
         return OpenAndClose("/etc/hosts", O_RDONLY);
       }},
      {"list /etc",
       [](const Surroundings&) {
         return OpenAndClose("/etc", O_RDONLY | O_DIRECTORY);
       }},
      {"connect over loopback TCP",
       [](const Surroundings& s) {
         return ConnectTo(AF_INET,
                          reinterpret_cast<const sockaddr*>(&s.tcp_address()),
                          sizeof(sockaddr_in));
       }},
      {"start a thread", [](const Surroundings&) { return StartThread(); }},
      {"write to a descriptor open for writing",
       [](const Surroundings& s) {
         return Outcome(write(s.written(), "x", 1) == 1);
       }},
      {"signal itself",
       [](const Surroundings&) { return Call(SYS_kill, getpid(), 0); }},
      {"signal its own thread",
       [](const Surroundings&) {
         return Call(SYS_tgkill, getpid(), getpid(), 0);  // its one thread
       }},
      {"make a descriptor non-blocking",
       [](const Surroundings&) { return OnASocket(F_SETFL, O_NONBLOCK); }},
      {"ask a socket for its pending bytes",
       [](const Surroundings&) {
         const UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
         int pending = 0;
         return Outcome(ioctl(fd.get(), FIONREAD, &pending) == 0);
       }},
      {"load a name-service module",
       [](const Surroundings&) {
         void* module = dlopen("libnss_dns.so.2", RTLD_NOW | RTLD_LOCAL);
         if (module == nullptr) return ENOENT;
         dlclose(module);
         return 0;
       }},
      {"hold no capability",
       [](const Surroundings&) { return Outcome(NoCapabilities()); }},
  };
  if (!unix_refused) {
    const std::vector<Probe> unix_probes = UnixSocketProbes();
    probes.insert(probes.end(), unix_probes.begin(), unix_probes.end());
  }
  return probes;
}

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
    if (wrote <= 0) _exit(3);
    done += static_cast<std::size_t>(wrote);
  }
}

// What a child reported: its lock-down and each probe's outcome by name.
struct ChildReport {
  std::optional<LockdownReport> lockdown;  // when the child locked down
  std::map<std::string, int> outcomes;
  bool finished = false;  // it reached its end and exited with 0
};

// How a child locks itself down: LockDown(), or a part of it.
using Lock = std::function<LockdownReport()>;

// Runs the probes in a child process, after prepare (the stand-in for an old
// kernel, or nothing) and, when lock is set, after it. Bounded: a child
// still running after 10 seconds is killed.
ChildReport ProbeInChild(
    const Surroundings& surroundings, const std::vector<Probe>& probes,
    const Lock& lock,
    const std::function<bool()>& prepare = [] { return true; }) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return {};
  UniqueFd reading(ends[0]);
  UniqueFd writing(ends[1]);
  const pid_t child = fork();
  if (child == 0) {
    reading.Reset();
    if (!prepare()) _exit(4);
    if (lock) {
      const LockdownReport report = lock();
      WriteLine(writing.get(),
                "lockdown " + std::to_string(report.no_new_privileges) + " " +
                    std::to_string(report.capabilities_dropped) + " " +
                    std::to_string(report.no_executable_gain) + " " +
                    std::to_string(report.landlock_abi) + " " +
                    std::to_string(report.file_system_read_only) + " " +
                    std::to_string(report.syscall_filter));
    }
    for (const Probe& probe : probes) {
      const int outcome = probe.attempt(surroundings);
      WriteLine(writing.get(), std::to_string(outcome) + " " + probe.name);
    }
    WriteLine(writing.get(), "finished");
    _exit(0);
  }
  writing.Reset();
  if (child < 0) return {};
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  for (;;) {
    pollfd ready{reading.get(), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left <= 0ms || poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      kill(child, SIGKILL);
      break;
    }
    char buffer[512];
    const ssize_t got = read(reading.get(), buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  int status = 0;
  waitpid(child, &status, 0);
  ChildReport report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first == "finished") {
      report.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else if (first == "lockdown") {
      LockdownReport lockdown;
      words >> lockdown.no_new_privileges >> lockdown.capabilities_dropped >>
          lockdown.no_executable_gain >> lockdown.landlock_abi >>
          lockdown.file_system_read_only >> lockdown.syscall_filter;
      report.lockdown = lockdown;
    } else {
      std::string name;
      std::getline(words >> std::ws, name);
      report.outcomes[name] = std::atoi(first.c_str());
    }
  }
  // /bin/true ran in place of the child: execve worked.
  if (!report.finished && !report.outcomes.contains("execve") &&
      WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    report.outcomes["execve"] = 0;
  }
  return report;
}

// The filter's two answers: EPERM for arguments a rule refuses, ENOSYS for a
// call the list does not name.
bool FilterRefused(int outcome) {
  return outcome == EPERM || outcome == ENOSYS;
}
bool Refused(int outcome) {
  return FilterRefused(outcome) || outcome == EACCES;
}

// Whether the probe named shows nothing without Landlock: binding a named
// socket makes a file, which the filter cannot see (bind's address is in
// memory), so there it rests on Landlock alone, unless the filter refuses
// UNIX sockets.
bool NeedsLandlock(const std::string& name, int abi, bool unix_refused) {
  return name == "make a named socket" && abi < 1 && !unix_refused;
}

// What only root may do whatever the lock-down: mount, and type into a
// terminal that is not the caller's own (CAP_SYS_ADMIN).
bool OnlyRootMay(const std::string& name) {
  return name == "mount" || name.rfind("TIOCSTI", 0) == 0 ||
         name.rfind("clone a thread in a new", 0) == 0 ||
         name == "settimeofday without a time" ||
         name == "syslog's buffer size";
}

// Checks a locked child's outcomes: every needed call worked, every
// forbidden one failed as the lock-down refuses it. Without Landlock only
// the filter refuses, so with EPERM (or the probe's own errno) exactly.
void ExpectLocked(const ChildReport& run, int abi, bool unix_refused) {
  EXPECT_TRUE(run.finished);
  for (const Probe& probe : NeededProbes(unix_refused)) {
    SCOPED_TRACE(probe.name);
    ASSERT_TRUE(run.outcomes.contains(probe.name));
    EXPECT_EQ(run.outcomes.at(probe.name), 0)
        << std::strerror(run.outcomes.at(probe.name));
  }
  const bool keeps_tracing = grouppost::lockdown::FilterKeepsTracing();
  for (const Probe& probe : ForbiddenProbes(unix_refused)) {
    SCOPED_TRACE(probe.name);
    ASSERT_TRUE(run.outcomes.contains(probe.name));
    const int outcome = run.outcomes.at(probe.name);
    if (NeedsLandlock(probe.name, abi, unix_refused)) {
      EXPECT_EQ(outcome, 0) << "the filter alone leaves it open";
      continue;
    }
    // The sanitizer build keeps clone and ptrace open: as root, the new
    // namespace is made, and the kernel alone decides on the attach (which
    // a process without capabilities may not make to one with them).
    if (keeps_tracing && (probe.name.rfind("clone a thread in a new", 0) == 0 ||
                          probe.name == "ptrace a sibling")) {
      continue;
    }
    if (keeps_tracing && probe.name == "fork") {
      EXPECT_EQ(outcome, 0) << "the sanitizer build keeps it open";
      continue;
    }
    if (probe.refused_with != 0) {
      EXPECT_EQ(outcome, probe.refused_with) << std::strerror(outcome);
    } else if (abi < 1) {
      EXPECT_TRUE(FilterRefused(outcome)) << std::strerror(outcome);
    } else {
      EXPECT_TRUE(Refused(outcome)) << std::strerror(outcome);
    }
  }
}

std::vector<Probe> AllProbes(bool unix_refused) {
  std::vector<Probe> probes = NeededProbes(unix_refused);
  for (Probe& probe : ForbiddenProbes(unix_refused)) {
    probes.push_back(std::move(probe));
  }
  return probes;
}

TEST(Lockdown, EveryForbiddenCallWorksWithoutIt) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  const ChildReport control =
      ProbeInChild(surroundings, ForbiddenProbes(/*unix_refused=*/true),
                   /*lock=*/nullptr);
  for (const Probe& probe : ForbiddenProbes(/*unix_refused=*/true)) {
    SCOPED_TRACE(probe.name);
    if (OnlyRootMay(probe.name) && geteuid() != 0) continue;
    ASSERT_TRUE(control.outcomes.contains(probe.name));
    if (!probe.works_without) {
      // It fails here too, but not as the lock-down makes it fail.
      EXPECT_NE(control.outcomes.at(probe.name), probe.refused_with)
          << std::strerror(control.outcomes.at(probe.name));
      continue;
    }
    EXPECT_EQ(control.outcomes.at(probe.name), 0)
        << std::strerror(control.outcomes.at(probe.name));
  }
}

// Each program, the default build's and the static binary's, with Landlock
// and without it (on a kernel without Landlock, or in a container runtime
// that refuses its calls, where the filter alone refuses), refuses what the
// program never does and keeps what it needs; and the process keeps no
// capability.
TEST(Lockdown, RefusesWhatTheProgramNeverDoesAndKeepsWhatItNeeds) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  utsname system{};
  ASSERT_EQ(uname(&system), 0);
  int major = 0;
  int minor = 0;
  std::sscanf(system.release, "%d.%d", &major, &minor);
  const bool has_mdwe = major > 6 || (major == 6 && minor >= 3);
  for (const bool static_binary : {false, true}) {
    for (const bool hide_landlock : {false, true}) {
      SCOPED_TRACE(std::string(static_binary ? "static" : "default") +
                   (hide_landlock ? ", without Landlock" : ", with Landlock"));
      const ChildReport run = ProbeInChild(
          surroundings, AllProbes(static_binary),
          [static_binary] { return LockDown(static_binary); },
          hide_landlock ? grouppost::test_support::HideLandlock
                        : std::function<bool()>([] { return true; }));

      ASSERT_TRUE(run.lockdown.has_value());
      const LockdownReport& report = *run.lockdown;
      std::cout << "Landlock ABI: " << report.landlock_abi << '\n';
      EXPECT_TRUE(report.no_new_privileges);
      EXPECT_TRUE(report.capabilities_dropped);
      EXPECT_EQ(report.no_executable_gain, has_mdwe);
      EXPECT_TRUE(report.syscall_filter);
      if (hide_landlock) {
        EXPECT_EQ(report.landlock_abi, 0);
      }
      EXPECT_EQ(report.file_system_read_only, report.landlock_abi > 0);
      ExpectLocked(run, report.landlock_abi, static_binary);
    }
  }
}

TEST(Lockdown, TheBuildsOwnFilterIsItsProgram) {
  const Surroundings surroundings;
  ASSERT_TRUE(surroundings.ok());
  const ChildReport run =
      ProbeInChild(surroundings, AllProbes(FilterIsForStaticBinary()),
                   [] { return LockDown(); });
  ASSERT_TRUE(run.lockdown.has_value());
  ExpectLocked(run, run.lockdown->landlock_abi, FilterIsForStaticBinary());
}

}  // namespace
