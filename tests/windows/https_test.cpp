// The WinHTTP exchange against local stand-ins of the service (started on the
// build machine by https_servers.py): the test authority given as ca_file is
// trusted, and a certificate from any other authority is refused even then,
// before the request's body (which carries the token) is sent.
#include <gtest/gtest.h>

#include "port/ra/exchange.h"
#include "tests/windows/support.h"

namespace fs = std::filesystem;
using namespace win_test;
using namespace port::ra;

namespace {

constexpr const char* kForm = "application/x-www-form-urlencoded";
constexpr const char* kLogin = "r=login2&u=Tester&t=good-token";

// The servers' folder is a path of the build machine; Wine shows its root as Z:.
fs::path Servers() { return fs::path("Z:" HTTPS_SERVERS_DIR); }

std::string Host(const std::string& name) { return "127.0.0.1:" + slurp(Servers() / name / "port"); }

std::vector<std::string> Lines(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Requests the server read a body for: what a token would have reached.
int RequestsWithABody(const std::string& name) {
    int n = 0;
    for (const std::string& line : Lines(Servers() / name / "server.log"))
        n += line.find("\"event\": \"request\"") != std::string::npos &&
             line.find("\"body_length\": 0") == std::string::npos;
    return n;
}

Response Login(const Endpoints& endpoints) {
    return HttpsExchange(endpoints, UserAgent())(Request{7, ApiUrl(endpoints), kLogin, kForm});
}

TEST(WindowsHttps, TheTestAuthorityGivenAsCaFileIsTrusted) {
    const Endpoints trusted = MakeEndpoints(Host("trusted"), Host("trusted"), utf8(Servers() / "test-ca.pem"));
    const Response r = Login(trusted);
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"Success\": true"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"Token\": \"good-token\""), std::string::npos) << r.body;

    const Response badge = HttpsExchange(trusted, UserAgent())(Request{8, BadgeUrl(trusted, "00011.png"), "", ""});
    EXPECT_EQ(badge.status, 200);
    EXPECT_EQ(badge.body.substr(0, 8), "\x89PNG\r\n\x1a\n");

    const Response refused = HttpsExchange(trusted, UserAgent())(
        Request{9, ApiUrl(trusted), "r=login2&u=Tester&t=wrong", kForm});
    EXPECT_EQ(refused.status, 401);
}

TEST(WindowsHttps, OtherAuthoritiesWrongNamesAndNoCaFileAreRefused) {
    const int before = RequestsWithABody("other");
    // The extra authority trusts what it signed, not what another signed for the same address.
    const Endpoints impostor = MakeEndpoints(Host("other"), Host("other"), utf8(Servers() / "test-ca.pem"));
    const Response r = Login(impostor);
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(HttpsExchange(impostor, UserAgent())(Request{2, BadgeUrl(impostor, "00011.png"), "", ""}).status, -2);
    EXPECT_EQ(RequestsWithABody("other"), before) << "the token reached a server nobody vouched for";

    // The authority's own server, under a name its certificate does not hold.
    const std::string port = slurp(Servers() / "trusted" / "port");
    const Endpoints misnamed = MakeEndpoints("localhost:" + port, "", utf8(Servers() / "test-ca.pem"));
    EXPECT_EQ(Login(misnamed).status, -2);

    // Without ca_file the test authority is just another unknown one.
    EXPECT_EQ(Login(MakeEndpoints(Host("trusted"), "", "")).status, -2);
    // A ca_file that cannot be read refuses rather than trusting less or more.
    EXPECT_EQ(Login(MakeEndpoints(Host("trusted"), "", utf8(Servers() / "missing.pem"))).status, -1);
}

}  // namespace
