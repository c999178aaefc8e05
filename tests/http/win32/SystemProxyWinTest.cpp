// The user's proxy as Windows keeps it: the Internet settings' connection blob of the test
// prefix's own user, written here and put back afterwards.

#include <gtest/gtest.h>

#include "http/Proxy.h"
#include "support/UserProxy.h"

namespace {

TEST(SystemProxyWinTest, TheUsersProxyAndBypassListAreTaken) {
    const TUserProxy Set("http=10.1.2.3:3128;https=10.1.2.4:3129", "<local>;*.corp.example");
    const TProxySettings Settings = SystemProxySettings();
    EXPECT_EQ(Settings.Http, "10.1.2.3:3128");
    EXPECT_EQ(Settings.Https, "10.1.2.4:3129");
    EXPECT_EQ(ProxyForUrl(Settings, "https://download.example/x"), "10.1.2.4:3129");
    EXPECT_EQ(ProxyForUrl(Settings, "http://intranet/x"), "");
    EXPECT_EQ(ProxyForUrl(Settings, "http://a.corp.example/x"), "");
}

TEST(SystemProxyWinTest, NoProxySetMeansDirect) {
    const TUserProxy Direct("");
    const TProxySettings Settings = SystemProxySettings();
    EXPECT_EQ(ProxyForUrl(Settings, "http://download.example/x"), "");
    EXPECT_EQ(ProxyForUrl(Settings, "https://download.example/x"), "");
}

} // namespace
