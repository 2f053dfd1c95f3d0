// The login client on the real rcheevos: which logins start, what the server
// calls look like, how answers (and worker failures) reach rcheevos, and that
// a client going away answers what is still waiting.
#include "port/ra/client.h"

#include <gtest/gtest.h>
#include <rc_client.h>

#include <string>
#include <vector>

namespace port::ra {
namespace {

// Plays both the owner of a Client and the server behind it, with no network. Login queues a
// request, TakeRequests hands it over, Respond brings back a status and a body under the request's
// id, and phase and AuthenticatedAccount show what came of it. The answers are fixed texts such as
// this one. Tests that need to see what rcheevos was told collect its error log in a list shared
// by the whole program, which they clear first.
constexpr const char* kSuccess =
    R"({"Success":true,"User":"Tester","Token":"server-token","Score":0,"SoftcoreScore":0,"Messages":0})";
constexpr const char* kRefused =
    R"({"Success":false,"Status":401,"Code":"invalid_credentials","Error":"Invalid User/Token combination."})";

std::vector<std::string>& rcheevos_log() {
    static std::vector<std::string> lines;
    return lines;
}

// rcheevos takes a plain function here, which cannot capture a test's own list, so the lines go to
// the shared one.
void keep_log(const char* message, const rc_client_t*) { rcheevos_log().push_back(message); }

// A user of 128 characters and a token of 512 are the longest that start a login; one more of
// either is refused. A refused login leaves the phase at Idle and queues no request.
TEST(ClientLogin, RefusedLoginsChangeNothing) {
    const std::string user128(128, 'u'), token512(512, 't');
    // The rows with a zero byte give the length 4 themselves. Without it the text would end at
    // "an" or "to", both acceptable, and the row would prove nothing.
    struct Case {
        std::string user, token;
        bool starts;
    } cases[] = {
        {"ana", "", false},
        {"", "tok", false},
        {std::string(129, 'u'), "tok", false},
        {"ana", std::string(513, 't'), false},
        {std::string("an\0a", 4), "tok", false},
        {"ana", std::string("to\0k", 4), false},
        {user128, token512, true},
        {"ana", "tok", true},
    };
    for (const Case& c : cases) {
        // A fresh client for each row, because a login that started would block the next.
        Client client({});
        EXPECT_EQ(client.Login(c.user, c.token), c.starts) << c.user.size() << "/" << c.token.size();
        EXPECT_EQ(client.phase(), c.starts ? Client::Phase::LoggingIn : Client::Phase::Idle);
        EXPECT_EQ(client.TakeRequests().size(), c.starts ? 1u : 0u);
    }
}

TEST(ClientLogin, OneLoginAtATimeAndNoneOnceLoggedIn) {
    Client client({}, "127.0.0.1:4443");
    ASSERT_TRUE(client.Login("Tester", "good-token"));
    EXPECT_FALSE(client.Login("Tester", "good-token"));
    const std::vector<Request> requests = client.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // A request is handed out once; the login itself goes on waiting for its answer.
    EXPECT_TRUE(client.TakeRequests().empty());
    ASSERT_TRUE(client.Respond(requests[0].id, 200, kSuccess));
    EXPECT_EQ(client.phase(), Client::Phase::NoMedia);
    EXPECT_FALSE(client.Login("Tester", "good-token"));
    EXPECT_TRUE(client.TakeRequests().empty());
}

TEST(ClientLogin, TheCallIsAnHttpsFormPostToTheConfiguredHost) {
    struct Case {
        const char* host;
        const char* url;
    } cases[] = {
        {"127.0.0.1:4443", "https://127.0.0.1:4443/dorequest.php"},
        {"ra.example.test", "https://ra.example.test/dorequest.php"},
        {"", "https://retroachievements.org/dorequest.php"},
    };
    for (const Case& c : cases) {
        Client client({}, c.host);
        ASSERT_TRUE(client.Login("Tester", "good-token"));
        const std::vector<Request> requests = client.TakeRequests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].id, 1u);
        EXPECT_EQ(requests[0].url, c.url);
        EXPECT_EQ(requests[0].post, "r=login2&u=Tester&t=good-token");
        EXPECT_EQ(requests[0].content_type, "application/x-www-form-urlencoded");
    }
}

TEST(ClientLogin, AnswersDecideThePhaseAndTheAccount) {
    struct Case {
        int status;
        std::string body;
        Client::Phase phase;
    } cases[] = {
        {200, kSuccess, Client::Phase::NoMedia},
        {401, kRefused, Client::Phase::Failed},
        {-1, "", Client::Phase::Failed},  // refused or oversized at the worker
        {-2, "", Client::Phase::Failed},  // network failure or timeout
        {200, "<html>Service unavailable</html>", Client::Phase::Failed},
        {200, "", Client::Phase::Failed},
        {500, R"({"Success":false,"Error":"Oops"})", Client::Phase::Failed},
    };
    for (const Case& c : cases) {
        Client client({});
        // The typed values differ from the answer's Tester and server-token, so the account
        // checked below shows which were kept.
        ASSERT_TRUE(client.Login("tester", "good-token"));
        const uint64_t id = client.TakeRequests().at(0).id;
        // True means that the id was waiting, not that the login succeeded; the rows that end in
        // Failed return it too.
        EXPECT_TRUE(client.Respond(id, c.status, c.body));
        EXPECT_EQ(client.phase(), c.phase) << c.status << " " << c.body;
        const auto account = client.AuthenticatedAccount();
        if (c.phase == Client::Phase::NoMedia) {
            ASSERT_TRUE(account);
            EXPECT_EQ(account->user, "Tester");  // as the service spells it
            EXPECT_EQ(account->token, "server-token");
        } else {
            EXPECT_FALSE(account) << c.status;
        }
    }
}

// A successful answer with one more field nested to the given total depth.
std::string nested_success(size_t depth) {
    // The outer object is one level, so a depth of 2 gives one pair of brackets and 64 gives 63.
    // The depth must be at least 2, since 1 would leave Extra without a value.
    return R"({"Success":true,"User":"Tester","Token":"server-token","Extra":)" + std::string(depth - 1, '[') +
           std::string(depth - 1, ']') + "}";
}

// The limit lies between 64 and 65 levels. The two rows above it leave two log lines with nothing
// after the colon, while the two rows within it log nothing.
TEST(ClientLogin, AnswersNestedDeeperThanAnyRealOneFailTheLogin) {
    rcheevos_log().clear();
    const struct Case {
        size_t depth;
        Client::Phase phase;
    } cases[] = {
        {2, Client::Phase::NoMedia},
        {64, Client::Phase::NoMedia},
        {65, Client::Phase::Failed},
        // rcheevos's reader would recurse 100,000 levels on this thread and
        // run out of stack.
        {100000, Client::Phase::Failed},
    };
    for (const Case& c : cases) {
        Client client({});
        // The log callback belongs to one rcheevos client, so it is set again for the new Client
        // of each row.
        rc_client_enable_logging(client.rcheevos(), RC_CLIENT_LOG_LEVEL_ERROR, keep_log);
        ASSERT_TRUE(client.Login("Tester", "good-token"));
        EXPECT_TRUE(client.Respond(client.TakeRequests().at(0).id, 200, nested_success(c.depth)));
        EXPECT_EQ(client.phase(), c.phase) << c.depth;
        EXPECT_EQ(client.AuthenticatedAccount().has_value(), c.phase == Client::Phase::NoMedia) << c.depth;
    }
    // Both refused as the worker refuses an oversized answer: rcheevos got a
    // client error without a body, not the answer to read.
    EXPECT_EQ(rcheevos_log(), std::vector<std::string>(2, "Login failed: "));
}

TEST(ClientLogin, RespondOnlyToWaitingCalls) {
    Client client({});
    EXPECT_FALSE(client.Respond(1, 200, kSuccess));  // never issued
    ASSERT_TRUE(client.Login("Tester", "good-token"));
    const uint64_t id = client.TakeRequests().at(0).id;
    // A wrong id leaves the real call waiting, so the 401 below is still accepted.
    EXPECT_FALSE(client.Respond(id + 1, 200, kSuccess));
    EXPECT_EQ(client.phase(), Client::Phase::LoggingIn);
    EXPECT_TRUE(client.Respond(id, 401, kRefused));
    EXPECT_FALSE(client.Respond(id, 200, kSuccess));  // already answered
    EXPECT_EQ(client.phase(), Client::Phase::Failed);
    EXPECT_FALSE(client.AuthenticatedAccount());
}

TEST(ClientLogin, AFailedLoginMayBeTriedAgain) {
    Client client({});
    ASSERT_TRUE(client.Login("Tester", "bad"));
    client.Respond(client.TakeRequests().at(0).id, 401, kRefused);
    ASSERT_EQ(client.phase(), Client::Phase::Failed);
    ASSERT_TRUE(client.Login("Tester", "good-token"));
    const std::vector<Request> requests = client.TakeRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The id moves on after a failure, so a late answer to the first login could not be mistaken
    // for one to the second.
    EXPECT_EQ(requests[0].id, 2u);
    client.Respond(requests[0].id, 200, kSuccess);
    EXPECT_EQ(client.phase(), Client::Phase::NoMedia);
}

TEST(ClientLifetime, GoingAwayAnswersTheWaitingLoginAsSessionClosed) {
    rcheevos_log().clear();
    {
        // The inner scope destroys the client before the log is read. Its request has been taken
        // but not answered, and such a call still counts as waiting.
        Client client({});
        rc_client_enable_logging(client.rcheevos(), RC_CLIENT_LOG_LEVEL_ERROR, keep_log);
        ASSERT_TRUE(client.Login("Tester", "good-token"));
        ASSERT_EQ(client.TakeRequests().size(), 1u);
        EXPECT_EQ(client.phase(), Client::Phase::LoggingIn);
    }
    // rcheevos parsed the 400 answer's body before it was torn down (the
    // sanitizer build also sees that its call data was freed).
    ASSERT_EQ(rcheevos_log().size(), 1u);
    EXPECT_EQ(rcheevos_log()[0], "Login failed: Session closed.");
}

TEST(ClientLifetime, NothingWaitingNothingAnswered) {
    rcheevos_log().clear();
    {
        Client client({});
        rc_client_enable_logging(client.rcheevos(), RC_CLIENT_LOG_LEVEL_ERROR, keep_log);
        ASSERT_TRUE(client.Login("Tester", "good-token"));
        // The answer ends the wait, so the destructor has nothing left to close and the error log
        // stays empty.
        client.Respond(client.TakeRequests().at(0).id, 200, kSuccess);
    }
    EXPECT_TRUE(rcheevos_log().empty());
}

}  // namespace
}  // namespace port::ra
