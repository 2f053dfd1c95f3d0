// The HTTPS exchange against a local stand-in of the service: answers pass
// through unchanged, and every rule (scheme, redirects, verification, time
// and size limits) holds on a real connection.
#include "port/ra/exchange.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/https.h"
#include "tests/support/ra_server.h"
#include "tests/support/run.h"

namespace fs = std::filesystem;
using namespace port::ra;
using Clock = std::chrono::steady_clock;

namespace {

// Sends requests over real HTTPS connections to a server on this machine and checks the Response
// that comes back. The suite starts one RaServer, whose launcher.ini supplies the endpoints, and
// the tests call HttpsExchange through Post and Get, directly, or inside a RequestWorker. A
// positive status is the server's own; -1 marks a request refused before it is sent or an answer
// too big, and -2 a failed connection or a time limit. The server's counters run on across tests,
// so they are compared with a value read beforehand.
constexpr const char* kForm = "application/x-www-form-urlencoded";

class RaExchange : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new fs::path(testing_support::temp_folder("ra-exchange"));
        server = new testing_support::RaServer(*dir / "server");
    }
    // The server goes first, because its folder lies inside dir.
    static void TearDownTestSuite() {
        delete server;
        fs::remove_all(*dir);
        delete dir;
    }
    // Runs before each test, so the endpoints are loaded afresh. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(server->ok()) << server->error;
        server->WriteLauncherIni(*dir / "launcher.ini");
        endpoints = LoadEndpoints(*dir / "launcher.ini");
    }

    // The fixed ids, 7 here and 8 in Get, let a test see that the answer carries its request's id.
    Response Post(const std::string& form, const std::string& type = kForm) {
        return HttpsExchange(endpoints, UserAgent())(Request{7, ApiUrl(endpoints), form, type});
    }
    Response Get(const std::string& url) { return HttpsExchange(endpoints, UserAgent())(Request{8, url, "", ""}); }

    static fs::path* dir;
    static testing_support::RaServer* server;
    Endpoints endpoints;
};
fs::path* RaExchange::dir = nullptr;
testing_support::RaServer* RaExchange::server = nullptr;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

TEST_F(RaExchange, LoginIsAnsweredAndSentAsAForm) {
    const Response r = Post("r=login2&u=Tester&t=good-token");
    EXPECT_EQ(r.id, 7u);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.body.find("\"Success\": true"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("\"Token\": \"good-token\""), std::string::npos) << r.body;
    const auto log = server->Log();
    // The log runs on across the suite and its last entry is this request; back() needs at least
    // one entry.
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("\"content_type\": \"application/x-www-form-urlencoded\""), std::string::npos)
        << log.back();
    EXPECT_NE(log.back().find("\"user_agent\": \"" + UserAgent() + "\""), std::string::npos) << log.back();
    EXPECT_NE(UserAgent().find(" rcheevos/"), std::string::npos);
}

TEST_F(RaExchange, RefusedLoginComesBackWithItsStatusAndBody) {
    const Response r = Post("r=login2&u=Tester&t=wrong");
    EXPECT_EQ(r.status, 401);
    EXPECT_NE(r.body.find("invalid_credentials"), std::string::npos) << r.body;
}

TEST_F(RaExchange, BadgeImageIsServed) {
    const Response r = Get(BadgeUrl(endpoints, "00011.png"));
    EXPECT_EQ(r.status, 200);
    // The eight bytes of the PNG signature hold no zero, so the comparison with a literal covers
    // them all.
    EXPECT_EQ(r.body.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(RaExchange, RedirectIsReturnedNotFollowed) {
    const int before = server->Requests();
    const Response r = Post("r=redirect");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.body, "moved");
    // One request is the whole exchange; following the redirect to the same server would add
    // another.
    EXPECT_EQ(server->Requests(), before + 1);
}

TEST_F(RaExchange, OversizedBodiesAreAbandoned) {
    Response r = Post("r=big");
    // The body is dropped whole and not cut at the limit, so a caller cannot take a part for the
    // answer.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.body, "");
    r = Get(BadgeUrl(endpoints, "big.png"));
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(r.body, "");
}

TEST_F(RaExchange, SilentServerEndsWithinTheStepLimit) {
    const auto start = Clock::now();
    Response r = Post("r=stall");
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.body, "");
    EXPECT_LT(SecondsSince(start), 8.0);
    r = Get(BadgeUrl(endpoints, "stall.png"));
    EXPECT_EQ(r.status, -2);
}

TEST_F(RaExchange, TricklingBodyEndsAtTheBodyLimit) {
    const auto start = Clock::now();
    const Response r = Post("r=slowbody");
    EXPECT_EQ(r.status, -2);
    EXPECT_EQ(r.body, "");
    const double took = SecondsSince(start);
    // The lower bound shows that slow but steady data outlives the step limit, which ended a
    // silent server in under 8 seconds. The upper one shows that data still arriving does not
    // extend the exchange for ever.
    EXPECT_GT(took, 11.0);
    EXPECT_LT(took, 18.0);
}

// Connections are counted rather than requests, because even a handshake that is broken off would
// show. The rows include a form of 4097 bytes and a badge name of 33 characters, both too long.
TEST_F(RaExchange, RefusedRequestsNeverConnect) {
    const std::string http_api = "http://" + server->host() + "/dorequest.php";
    const int before = server->Connections();
    const Request refused[] = {
        {1, http_api, "r=login2&u=Tester&t=good-token", kForm},
        {2, "http://" + server->host() + "/Badge/x.png", "", ""},
        {3, ApiUrl(endpoints), "", ""},                                        // a GET of the API
        {4, BadgeUrl(endpoints, "x.png"), "a=b", kForm},                       // a POST to a badge
        {5, ApiUrl(endpoints), "r=login2&u=Tester&t=good-token", "text/plain"},
        {6, ApiUrl(endpoints), std::string(4097, 'a'), kForm},
        {7, BadgeUrl(endpoints, "x.PNG"), "", ""},
        {8, BadgeUrl(endpoints, "a.b.png"), "", ""},
        {9, BadgeUrl(endpoints, std::string(33, 'a') + ".png"), "", ""},
        {10, "https://" + server->host() + "/other", "", ""},
    };
    for (const Request& request : refused) {
        const Response r = HttpsExchange(endpoints, UserAgent())(request);
        EXPECT_EQ(r.id, request.id);
        EXPECT_EQ(r.status, -1) << request.url;
    }
    EXPECT_EQ(HttpsExchange(endpoints, "")(Request{11, ApiUrl(endpoints), "a=b", kForm}).status, -1);
    // The platform layer refuses other schemes on its own too.
    platform::HttpsRequest plain;
    // The user agent and the size limit are filled in as well, which leaves the http scheme as the
    // reason for the refusal.
    plain.url = http_api;
    plain.user_agent = "test";
    plain.max_response = 100;
    EXPECT_EQ(platform::https_exchange(plain).status, -1);
    // Compared before the last request, which does connect.
    EXPECT_EQ(server->Connections(), before);
    // The largest allowed form still goes out.
    EXPECT_EQ(Post("r=login2&u=Tester&t=good-token&x=" + std::string(4096 - 34, 'a')).status, 200);
}

TEST_F(RaExchange, UntrustedOrMisnamedCertificateFails) {
    const int before = server->Requests();
    // Without the test CA the server is just another unknown certificate.
    Endpoints untrusted = endpoints;
    untrusted.ca_file.clear();
    EXPECT_EQ(HttpsExchange(untrusted, UserAgent())(Request{1, ApiUrl(untrusted), "r=login2", kForm}).status, -2);
    // The certificate names 127.0.0.1, not localhost.
    Endpoints misnamed = MakeEndpoints("localhost:" + std::to_string(server->port), "", endpoints.ca_file.string());
    EXPECT_EQ(HttpsExchange(misnamed, UserAgent())(Request{2, ApiUrl(misnamed), "r=login2", kForm}).status, -2);
    // A configured CA file that cannot be read refuses rather than trusting less or more.
    Endpoints missing = endpoints;
    missing.ca_file = *dir / "missing.pem";
    EXPECT_EQ(HttpsExchange(missing, UserAgent())(Request{3, ApiUrl(missing), "r=login2", kForm}).status, -1);
    // Requests and not connections, because a handshake that fails over the certificate has
    // already connected.
    EXPECT_EQ(server->Requests(), before) << "no request got through";
}

TEST_F(RaExchange, WorkerCarriesALoginThroughTheExchange) {
    RequestWorker worker(HttpsExchange(endpoints, UserAgent()));
    ASSERT_TRUE(worker.Submit({42, ApiUrl(endpoints), "r=login2&u=tester&t=good-token", kForm}));
    std::vector<Response> responses;
    const auto start = Clock::now();
    // The answer arrives later, so it is polled for; the 20 second bound turns a lost one into a
    // failure at the ASSERT instead of a hang.
    while (responses.empty() && SecondsSince(start) < 20) {
        responses = worker.TakeResponses();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0].id, 42u);
    EXPECT_EQ(responses[0].status, 200);
    EXPECT_NE(responses[0].body.find("\"User\": \"Tester\""), std::string::npos);
}

TEST_F(RaExchange, ProxyComesFromTheEnvironment) {
    // A proxy that is not there: the request fails instead of going direct.
    const int before = server->Connections();
    {
        testing_support::ScopedEnv proxy("https_proxy", "http://127.0.0.1:9");
        testing_support::ScopedEnv none("no_proxy", nullptr);
        testing_support::ScopedEnv none_upper("NO_PROXY", nullptr);
        EXPECT_EQ(Post("r=login2&u=Tester&t=good-token").status, -2);
    }
    EXPECT_EQ(server->Connections(), before);
    // With the proxy setting gone the same request succeeds, so the failure above came from the
    // proxy.
    EXPECT_EQ(Post("r=login2&u=Tester&t=good-token").status, 200);
}
