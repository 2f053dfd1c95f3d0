// Which addresses the achievements requests may reach, and the host settings.
#include "port/ra/endpoint.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/run.h"

using namespace port::ra;

// Checks which URLs ClassifyEndpoint lets through, given the URL, whether the request has a body,
// and the configured hosts. The match is exact: the API address with a body is kApiCall, a
// well-formed badge address without one is kBadgeImage, and the other rows are kRefused.
// MakeEndpoints and LoadEndpoints turn settings into the Endpoints it compares with, and ApiUrl
// and BadgeUrl build addresses from the same Endpoints, so the tests look at both sides.
TEST(ClassifyEndpoint, DefaultServiceTable) {
    // A badge name of 32 characters is still taken and one of 33 is refused. Letters, digits, _
    // and - pass, while a dot or a percent sign in the name does not.
    const std::string badge32(32, 'a'), badge33(33, 'a');
    const struct {
        std::string url;
        bool body;
        int kind;
    } cases[] = {
        {"https://retroachievements.org/dorequest.php", true, kApiCall},
        {"https://retroachievements.org/dorequest.php", false, kRefused},  // a GET of the API
        {"http://retroachievements.org/dorequest.php", true, kRefused},
        {"https://retroachievements.org:443/dorequest.php", true, kRefused},  // only the one spelling
        {"https://retroachievements.org/dorequest.php?r=login2", true, kRefused},
        {"https://retroachievements.org/dorequest.php#x", true, kRefused},
        {"https://retroachievements.org/Dorequest.php", true, kRefused},
        {"https://retroachievements.org.evil.example/dorequest.php", true, kRefused},
        {"https://user@retroachievements.org/dorequest.php", true, kRefused},
        {"https://media.retroachievements.org/dorequest.php", true, kRefused},
        {"https://media.retroachievements.org/Badge/00011.png", false, kBadgeImage},
        {"https://media.retroachievements.org/Badge/a_b-C9.png", false, kBadgeImage},
        {"https://media.retroachievements.org/Badge/" + badge32 + ".png", false, kBadgeImage},
        {"https://media.retroachievements.org/Badge/" + badge33 + ".png", false, kRefused},
        {"https://media.retroachievements.org/Badge/00011.png", true, kRefused},  // a POST to a badge
        {"https://media.retroachievements.org/Badge/00011.PNG", false, kRefused},
        {"https://media.retroachievements.org/Badge/a.b.png", false, kRefused},
        {"https://media.retroachievements.org/Badge/.png", false, kRefused},
        {"https://media.retroachievements.org/Badge/", false, kRefused},
        {"https://media.retroachievements.org/Badge/../x.png", false, kRefused},
        {"https://media.retroachievements.org/Badge/x%2f.png", false, kRefused},
        {"https://media.retroachievements.org/Badge/x.png?y=1", false, kRefused},
        {"https://media.retroachievements.org/badge/x.png", false, kRefused},
        {"http://media.retroachievements.org/Badge/x.png", false, kRefused},
        {"https://retroachievements.org/Badge/x.png", false, kRefused},
        {"", false, kRefused},
        {"", true, kRefused},
    };
    for (const auto& c : cases) EXPECT_EQ(ClassifyEndpoint(c.url, c.body), c.kind) << c.url << " body=" << c.body;
}

TEST(ClassifyEndpoint, ConfiguredHostsReplaceTheService) {
    const Endpoints local = MakeEndpoints("127.0.0.1:8443", "media.test", "");
    EXPECT_EQ(ClassifyEndpoint("https://127.0.0.1:8443/dorequest.php", true, local), kApiCall);
    EXPECT_EQ(ClassifyEndpoint("https://127.0.0.1/dorequest.php", true, local), kRefused);
    EXPECT_EQ(ClassifyEndpoint("https://retroachievements.org/dorequest.php", true, local), kRefused);
    EXPECT_EQ(ClassifyEndpoint("https://media.test/Badge/x.png", false, local), kBadgeImage);
    EXPECT_EQ(ClassifyEndpoint("https://media.test:443/Badge/x.png", false, local), kRefused);
    EXPECT_EQ(ApiBase(local), "https://127.0.0.1:8443");
    EXPECT_EQ(BadgeUrl(local, "x.png"), "https://media.test/Badge/x.png");

    // Port 443 written out is the same host as no port at all.
    const Endpoints explicit443 = MakeEndpoints("retroachievements.org:443", "", "");
    // The setting with :443 is reduced to the bare host, though a request URL that spells out :443
    // is refused. The empty media setting still means the default media host.
    EXPECT_EQ(ApiUrl(explicit443), "https://retroachievements.org/dorequest.php");
    EXPECT_EQ(MediaBase(explicit443), "https://media.retroachievements.org");
}

// An empty setting means the default service, but an unusable one leaves the host empty, so no API
// address is built and nothing matches.
TEST(ClassifyEndpoint, UnusableHostSettingsAllowNothing) {
    // host:0 and host:65536 lie just outside the port range 1 to 65535.
    for (const char* bad : {"user@host", "host/path", "host:0", "host:65536", "host:", "host:12a", "[::1]:443",
                            "host name", "host?x", "-host", "https://host", "host:443:1"}) {
        const Endpoints e = MakeEndpoints(bad, bad, "");
        EXPECT_EQ(e.api_host, "") << bad;
        EXPECT_EQ(ApiUrl(e), "") << bad;
        EXPECT_EQ(ClassifyEndpoint("https://" + std::string(bad) + "/dorequest.php", true, e), kRefused) << bad;
        // With an empty host, joining the parts would give exactly this text, so an empty host
        // must not count as a match.
        EXPECT_EQ(ClassifyEndpoint("https:///dorequest.php", true, e), kRefused) << bad;
        EXPECT_EQ(ClassifyEndpoint("https:///Badge/x.png", false, e), kRefused) << bad;
    }
}

TEST(LoadEndpoints, ReadsTheThreeKeysOfLauncherIni) {
    const auto dir = testing_support::temp_folder("endpoints");
    const auto ini = dir / "launcher.ini";
    // Nothing has written the file yet, and a missing file gives the defaults.
    EXPECT_EQ(ApiUrl(LoadEndpoints(ini)), "https://retroachievements.org/dorequest.php");
    {
        std::ofstream out(ini);
        // The api_host under [other] comes first and must be ignored, and the spaces around the =
        // of the second one must not end up in the host.
        out << "[other]\napi_host=wrong.example\n[retroachievements]\napi_host = 127.0.0.1:4443\n"
               "media_host=images.test:8443\nca_file=/tmp/ca.pem\n";
    }
    const Endpoints e = LoadEndpoints(ini);
    EXPECT_EQ(e.api_host, "127.0.0.1");
    EXPECT_EQ(e.api_port, 4443);
    EXPECT_EQ(BadgeUrl(e, "b.png"), "https://images.test:8443/Badge/b.png");
    EXPECT_EQ(e.ca_file, "/tmp/ca.pem");
    // The setting is UTF-8 text: a certificate below a folder named José ñ is that file.
    EXPECT_EQ(MakeEndpoints("", "", "/home/José/Certificados ñ/ca.pem").ca_file,
              std::filesystem::path(u8"/home/José/Certificados ñ/ca.pem"));
    std::filesystem::remove_all(dir);
}
