#include "web/fetch_via_winhttp_url.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(CrackUrl, SchemeHostPortAndObjectName) {
    const struct {
        const char* url;
        bool secure;
        const char* host;
        int port;
        const char* object_name;
    } cases[] = {
        {"http://example.com/index.html", false, "example.com", 80, "/index.html"},
        {"https://example.com/index.html", true, "example.com", 443, "/index.html"},
        {"HTTPS://example.com", true, "example.com", 443, "/"},
        {"http://example.com:8080/a/b", false, "example.com", 8080, "/a/b"},
        {"https://example.com:80/", true, "example.com", 80, "/"},
        {"http://example.com:/x", false, "example.com", 80, "/x"},
        {"http://example.com:65535/", false, "example.com", 65535, "/"},
        {"http://user@example.com/x", false, "example.com", 80, "/x"},
        {"https://user:secret@example.com:8443/x", true, "example.com", 8443, "/x"},
        {"http://a@b@example.com/", false, "example.com", 80, "/"},
        {"http://example.com/p?q=1&r=2", false, "example.com", 80, "/p?q=1&r=2"},
        {"http://example.com/p?q=1#part", false, "example.com", 80, "/p?q=1"},
        {"http://example.com/p#part?not=query", false, "example.com", 80, "/p"},
        // A query right after the host name is not sent: the object name is "/" alone.
        {"http://example.com?q=1", false, "example.com", 80, "/"},
        {"http://example.com#top", false, "example.com", 80, "/"},
        {"http://[::1]:8080/x", false, "[::1]", 8080, "/x"},
        {"https://[::1]/", true, "[::1]", 443, "/"},
        {"http://127.0.0.1:9/", false, "127.0.0.1", 9, "/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        CrackedUrl cracked;
        ASSERT_TRUE(crack_url(c.url, cracked));
        EXPECT_EQ(cracked.secure, c.secure);
        EXPECT_EQ(cracked.host, c.host);
        EXPECT_EQ(cracked.port, c.port);
        EXPECT_EQ(cracked.object_name, c.object_name);
    }
}

TEST(CrackUrl, RefusesWhatCannotBeRequested) {
    for (const char* url :
         {"", "example.com/x", "ftp://example.com/", "file:///etc/passwd", "http://", "http:///x",
          "http://user@/x", "http://example.com:0/", "http://example.com:65536/",
          "http://example.com:99999999/", "http://example.com:8o/", "http://example.com:-1/",
          "http://exa mple.com/", "http://example.com/a b", "http://[::1/", "http://[::1]x/",
          // Found by fuzzing: the host kept a colon and the port reported was not the one used.
          "http://example.com::/index.html", "http://example.com:8080:/index.html",
          "http://a:b:c/"}) {
        CrackedUrl cracked;
        cracked.host = "untouched";
        EXPECT_FALSE(crack_url(url, cracked)) << url;
        EXPECT_EQ(cracked.host, "untouched") << url;
    }
}

TEST(CrackUrl, RequestUrlNamesThePortOnlyWhenItIsNotTheSchemesOwn) {
    const struct {
        const char* url;
        const char* request_url;
    } cases[] = {
        {"http://example.com:80/x", "http://example.com/x"},
        {"https://example.com:443/x", "https://example.com/x"},
        {"https://example.com:80/x", "https://example.com:80/x"},
        {"http://user@example.com:8080/x?y#z", "http://example.com:8080/x?y"},
    };
    for (const auto& c : cases) {
        CrackedUrl cracked;
        ASSERT_TRUE(crack_url(c.url, cracked)) << c.url;
        EXPECT_EQ(cracked.request_url(), c.request_url) << c.url;
    }
}

}  // namespace
}  // namespace korvane
