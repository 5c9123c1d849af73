// Proxy variables in the environment are never consulted: the request goes
// straight to the endpoint's host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "grouppost_run.h"
#include "support/child_process.h"
#include "support/test_server.h"

namespace {

using namespace grouppost::test_support;
using grouppost::e2e::MessageArgs;
using grouppost::e2e::RunProgram;
using grouppost::e2e::TestCaFile;
using grouppost::e2e::TlsServerConfig;
using namespace std::chrono_literals;

TEST(Proxy, ProxyVariablesAreIgnored) {
  TestServer target(TlsServerConfig({{"127.0.0.1", 0, Transport::kPlain},
                                     {"127.0.0.1", 0, Transport::kTls}}));
  ASSERT_EQ(target.setup_error(), "");
  target.Serve(Script{{Reply(200)}, true});
  // The proxy would accept anything, so a request that went to it shows.
  TestServer proxy(TlsServerConfig({{"127.0.0.2", 0, Transport::kEither}}));
  ASSERT_EQ(proxy.setup_error(), "");
  proxy.Serve(Script{{Reply(200)}, true});
  const std::string proxy_url = "http://" + proxy.Authority();

  std::vector<std::string> environment = {"SSL_CERT_FILE=" +
                                          TestCaFile("ca.pem")};
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy",
                           "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    environment.push_back(std::string(name) + "=" + proxy_url);
  }
  for (const std::size_t listener : {0u, 1u}) {
    const std::string endpoint = target.Origin(listener) + "/m";
    SCOPED_TRACE(endpoint);
    const ChildResult run = RunProgram(MessageArgs(endpoint), environment);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "");
  }
  const std::vector<RecordedRequest> requests = target.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.target(), "/m");  // origin form, not a proxy's URL
  }
  EXPECT_FALSE(proxy.WaitForRequests(1, 200ms));
}

}  // namespace
