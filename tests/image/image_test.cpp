// The release's OCI image archive, named by GROUPPOST_IMAGE (make test-image
// sets it): the linux/amd64 image loaded and run by podman on the runc
// runtime, and the linux/arm64 image's root unpacked and its binary run under
// qemu-aarch64-static in it, each posting to loopback servers. Root only, as
// CI runs it: podman keeps all it stores in a temporary folder of the suite
// (podman_folder.h), removed at the end, and the arm64 root needs chroot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "e2e/expected_request.h"
#include "e2e/grouppost_run.h"
#include "image/podman_folder.h"
#include "support/child_process.h"
#include "support/skip_or_fail.h"
#include "support/test_server.h"

namespace {

namespace fs = std::filesystem;
using namespace grouppost::test_support;
using grouppost::e2e::ExpectedPost;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::Scaled;
using grouppost::e2e::TestCaFile;
using grouppost::e2e::TlsServerConfig;
using namespace std::chrono_literals;

constexpr char kBody[] = R"({"group_id":"42","text":"hi","type":"text"})";
constexpr char kToken[] = "image-token-7f3a";

const char* ImageArchive() {
  const char* path = std::getenv("GROUPPOST_IMAGE");
  return path != nullptr && *path != '\0' ? path : nullptr;
}

// Why these tests cannot run here, or "" when they can.
std::string WhyNotRunnable() {
  if (ImageArchive() == nullptr) {
    return "GROUPPOST_IMAGE names no image archive; make test-image builds "
           "one and runs these";
  }
  if (geteuid() != 0)
    return "podman and chroot need root (CI runs these as root)";
  return "";
}

// The first executable called name in PATH's folders, or "".
std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string rest = path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string dir = rest.substr(0, colon);
    rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
    const std::string candidate = dir + "/" + name;
    if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Runs argv[0], a path or a tool of the machine found in PATH, with this
// environment.
ChildResult RunTool(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment,
                    std::chrono::milliseconds limit = 60s) {
  ChildSpec launch;
  launch.program =
      argv[0].find('/') != std::string::npos ? argv[0] : FindProgram(argv[0]);
  launch.argv = argv;
  launch.environment = environment;
  launch.limit = limit;
  return RunChild(launch);
}

// The fields of a run that a failed expectation should show.
std::string Shown(const ChildResult& run) {
  return "status " + std::to_string(run.exit_status) + ", out: " + run.out +
         ", err: " + run.err + run.start_error;
}

// Fails the calling test when the token shows in the run's output.
void ExpectNoToken(const ChildResult& run) {
  EXPECT_EQ(run.out.find(kToken), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find(kToken), std::string::npos) << run.err;
}

// The amd64 image, loaded once by the suite's own podman.
class Image : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!WhyNotRunnable().empty() || FindProgram("podman").empty() ||
        FindProgram("runc").empty()) {
      return;
    }
    podman_ =
        std::make_unique<grouppost::image::PodmanFolder>(FindProgram("runc"));
    if (!podman_->setup_error().empty()) return;
    if (!CopyTreeUnderVarTmp()) return;
    load_ = RunTool({"podman", "load", "--input", archive_},
                    podman_->Environment());
    const std::string prefix = "Loaded image: ";
    const std::size_t at = load_.out.find(prefix);
    if (load_.exit_status == 0 && at != std::string::npos) {
      name_ = load_.out.substr(at + prefix.size());
      name_ = name_.substr(0, name_.find('\n'));
    }
  }

  // A tree under /var/tmp, as a CI workspace may be: the archive and the
  // test CA, all that podman reads of the tree, copied into a fresh folder
  // there, from which the suite loads and mounts them.
  static bool CopyTreeUnderVarTmp() {
    std::string pattern = "/var/tmp/grouppost-tree.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;
    tree_ = pattern;
    const std::string archive =
        tree_ + "/" + fs::path(ImageArchive()).filename().string();
    const std::string ca = tree_ + "/ca.pem";
    std::error_code failed;
    fs::copy_file(ImageArchive(), archive, failed);
    if (!failed) fs::copy_file(TestCaFile("ca.pem"), ca, failed);
    if (failed) return false;
    archive_ = archive;
    ca_ = ca;
    return true;
  }

  static void TearDownTestSuite() {
    podman_.reset();
    std::error_code ignored;
    if (!tree_.empty()) fs::remove_all(tree_, ignored);
  }

  void SetUp() override {
    const std::string why = WhyNotRunnable();
    if (!why.empty()) return SkipOrFail(why);
    ASSERT_FALSE(FindProgram("podman").empty() || FindProgram("runc").empty())
        << "podman or runc is missing (packages podman, runc)";
    ASSERT_TRUE(podman_ != nullptr && podman_->setup_error().empty())
        << "podman's folder: " << (podman_ ? podman_->setup_error() : "");
    ASSERT_FALSE(archive_.empty() || ca_.empty())
        << "no copy of the archive and the test CA under /var/tmp";
    ASSERT_FALSE(name_.empty()) << "podman load: " << Shown(load_);
  }

  // podman run --rm --network host, these options before the image, and the
  // image's entrypoint with these arguments.
  static ChildResult Run(const std::vector<std::string>& options,
                         const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"podman", "run", "--rm", "--network",
                                     "host"};
    const std::vector<std::string> own = podman_->RunOptions();
    argv.insert(argv.end(), own.begin(), own.end());
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(name_);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, podman_->Environment(), Scaled(60s));
  }

  static std::string Inspect(const std::string& format) {
    const ChildResult run =
        RunTool({"podman", "image", "inspect", "--format", format, name_},
                podman_->Environment());
    return run.exit_status == 0 ? run.out
                                : "podman image inspect: " + Shown(run);
  }

  static inline std::unique_ptr<grouppost::image::PodmanFolder> podman_;
  static inline std::string tree_;
  static inline std::string archive_;
  static inline std::string ca_;
  static inline ChildResult load_;
  static inline std::string name_;
};

TEST_F(Image, LoadsAsTheVersionForThisMachine) {
  EXPECT_EQ(name_, std::string("localhost/grouppost:") + GROUPPOST_VERSION);
  EXPECT_EQ(Inspect("{{.Os}}/{{.Architecture}} {{.Config.User}} "
                    "{{json .Config.Entrypoint}}"),
            "linux/amd64 65534:65534 [\"/grouppost\"]\n");
  EXPECT_EQ(Inspect("{{index .Labels \"org.opencontainers.image.version\"}}"),
            std::string(GROUPPOST_VERSION) + "\n");
}

TEST_F(Image, PostsOverHttp) {
  TestServer server;
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(200)}});

  const ChildResult run =
      Run({}, MessageArgs(server.Origin() + "/m", kToken, "42", "hi"));

  EXPECT_EQ(run.exit_status, 0) << Shown(run);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  ExpectNoToken(run);
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].bytes,
            ExpectedPost("/m", server.Authority(), kToken, kBody));
}

// The image's own store is Debian's bundle, which does not hold the test CA:
// with it the post fails verification (and so the bundle was found); with
// the test CA mounted and named, it goes through.
TEST_F(Image, PostsOverHttpsTrustingTheGivenCa) {
  TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls}}));
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(200)}, /*repeat_last=*/true});
  const std::string endpoint = server.Origin() + "/m";

  const ChildResult bundled = Run({}, MessageArgs(endpoint, kToken));
  EXPECT_EQ(bundled.exit_status, 1) << Shown(bundled);
  EXPECT_EQ(bundled.out,
            "Error while doing request: Post \"" + endpoint +
                "\": SSL certificate problem: unable to get local issuer "
                "certificate\n");
  EXPECT_TRUE(server.requests().empty());

  const ChildResult trusting =
      Run({"-v", ca_ + ":/ca.pem:ro", "-e", "SSL_CERT_FILE=/ca.pem"},
          MessageArgs(endpoint, kToken));
  EXPECT_EQ(trusting.exit_status, 0) << Shown(trusting);
  EXPECT_EQ(trusting.out, "");
  EXPECT_EQ(trusting.err, "");
  ExpectNoToken(trusting);
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(Image, ReportsAnErrorStatusInOneLine) {
  TestServer server;
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(500)}});

  const ChildResult run = Run({}, MessageArgs(server.Origin() + "/m", kToken));

  EXPECT_EQ(run.exit_status, 1) << Shown(run);
  EXPECT_EQ(run.out, "Response status != 200 (500)\n");
  EXPECT_EQ(run.err, "");
  ExpectNoToken(run);
}

// Unpacks the root file system of the archive's image for arch into dir.
ChildResult Unpack(const std::string& arch, const std::string& dir) {
  return RunTool({"bash", GROUPPOST_UNPACK_IMAGE, ImageArchive(), arch, dir},
                 {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
}

// The listing is the binary's own: the same as the amd64 layer's binary
// prints when run here directly.
TEST_F(Image, GivesTheHelpListing) {
  const std::string root = podman_->path() + "/amd64-root";
  const ChildResult unpacked = Unpack("amd64", root);
  ASSERT_EQ(unpacked.exit_status, 0) << Shown(unpacked);
  const ChildResult direct = RunTool({root + "/grouppost", "--help"}, {});
  ASSERT_EQ(direct.exit_status, 0) << Shown(direct);
  ASSERT_EQ(direct.out.rfind("Usage:\n  grouppost [OPTIONS]\n", 0), 0u)
      << direct.out;

  const ChildResult run = Run({}, {"--help"});

  EXPECT_EQ(run.exit_status, 0) << Shown(run);
  EXPECT_EQ(run.out, direct.out);
  EXPECT_EQ(run.err, "");
}

// None of podman's or runc's own places for root that were absent before
// the load is there after a run: all of it is in the suite's folder.
TEST_F(Image, KeepsItsStateInItsOwnFolder) {
  const ChildResult run = Run({}, {"--help"});

  EXPECT_EQ(run.exit_status, 0) << Shown(run);
  EXPECT_EQ(podman_->DefaultPlacesMade(), std::vector<std::string>{})
      << "made outside the suite's folder";
}

// The arm64 image's root, unpacked into a folder with qemu-aarch64-static
// (a static binary) beside its files as /emulator and the test CA as
// /ca.pem; its binary runs there through chroot, as the image's entrypoint.
class Arm64Root : public testing::Test {
 protected:
  void SetUp() override {
    const std::string why = WhyNotRunnable();
    if (!why.empty()) return SkipOrFail(why);
    const std::string emulator = FindProgram("qemu-aarch64-static");
    ASSERT_FALSE(emulator.empty())
        << "qemu-aarch64-static is missing (package qemu-user-static)";
    std::string pattern = fs::temp_directory_path() / "grouppost-arm64.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    const ChildResult unpacked = Unpack("arm64", root_);
    ASSERT_EQ(unpacked.exit_status, 0) << Shown(unpacked);
    fs::copy_file(emulator, root_ + "/emulator");
    fs::copy_file(TestCaFile("ca.pem"), root_ + "/ca.pem");
  }

  void TearDown() override {
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  ChildResult Run(const std::vector<std::string>& args,
                  const std::vector<std::string>& environment = {}) const {
    std::vector<std::string> argv = {"chroot", root_, "/emulator",
                                     "/grouppost"};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSpec launch;
    launch.program = "/usr/sbin/chroot";
    launch.argv = argv;
    launch.environment = environment;
    launch.limit = Scaled(60s);
    return RunChild(launch);
  }

  std::string root_;
};

TEST_F(Arm64Root, HoldsOnlyTheBinaryAndTheBundle) {
  std::vector<std::string> files;
  for (const fs::directory_entry& entry :
       fs::recursive_directory_iterator(root_)) {
    if (entry.is_regular_file())
      files.push_back(entry.path().string().substr(root_.size()));
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{
                       "/ca.pem", "/emulator",
                       "/etc/ssl/certs/ca-certificates.crt", "/grouppost"}));
}

TEST_F(Arm64Root, PostsOverHttpsAndHttp) {
  TestServer server(TlsServerConfig({{"127.0.0.1", 0, Transport::kTls},
                                     {"127.0.0.1", 0, Transport::kPlain}}));
  ASSERT_EQ(server.setup_error(), "");
  server.Serve(Script{{Reply(200), Reply(200), Reply(500)}});
  const std::string https = server.Origin(0) + "/m";
  const std::string http = server.Origin(1) + "/m";

  const ChildResult bundled = Run(MessageArgs(https, kToken));
  EXPECT_EQ(bundled.exit_status, 1) << Shown(bundled);
  EXPECT_EQ(bundled.out,
            "Error while doing request: Post \"" + https +
                "\": SSL certificate problem: unable to get local issuer "
                "certificate\n");

  const ChildResult trusting =
      Run(MessageArgs(https, kToken), {"SSL_CERT_FILE=/ca.pem"});
  EXPECT_EQ(trusting.exit_status, 0) << Shown(trusting);
  EXPECT_EQ(trusting.out, "");
  const ChildResult plain = Run(MessageArgs(http, kToken));
  EXPECT_EQ(plain.exit_status, 0) << Shown(plain);
  const ChildResult failing = Run(MessageArgs(http, kToken));
  EXPECT_EQ(failing.exit_status, 1) << Shown(failing);
  EXPECT_EQ(failing.out, "Response status != 200 (500)\n");
  for (const ChildResult* run : {&bundled, &trusting, &plain, &failing}) {
    EXPECT_EQ(run->err, "");
    ExpectNoToken(*run);
  }
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].bytes,
            ExpectedPost("/m", server.Authority(0), kToken, kBody));
}

TEST_F(Arm64Root, GivesTheHelpListing) {
  const ChildResult run = Run({"--help"});
  EXPECT_EQ(run.exit_status, 0) << Shown(run);
  EXPECT_EQ(run.out.rfind("Usage:\n  grouppost [OPTIONS]\n", 0), 0u) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
