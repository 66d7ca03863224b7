/*
 * Checks the addresses a Site derives from its base, row by row, and then the form of the built-in
 * production site and support address.
 */
#include "update/site.h"

#include <gtest/gtest.h>

#include <string>

namespace lumora {
namespace {

struct SiteCase {
    const char* name;
    const char* base;
    const char* feed;
    const char* privacy;
};

class SitePages : public testing::TestWithParam<SiteCase> {};

TEST_P(SitePages, LieBelowTheBase)
{
    const auto& row = GetParam();
    const Site site{QUrl(row.base)};
    // The download page is the base exactly as given: no slash is added even where the base lacks
    // one.
    EXPECT_EQ(site.download(), QUrl(row.base));
    EXPECT_EQ(site.feed().toString(), row.feed);
    EXPECT_EQ(site.privacy().toString(), row.privacy);
}

// Standard URL resolution would drop the last segment of a base without a final slash: "lumora" in
// folderWithoutSlash would be replaced by "version.json". The rows demand that it stays, and that
// %2F isn't decoded into a separator.
INSTANTIATE_TEST_SUITE_P(
    Bases, SitePages,
    testing::Values(
        SiteCase{"root", "https://lumora.app/", "https://lumora.app/version.json", "https://lumora.app/privacy/"},
        SiteCase{"rootWithoutSlash", "https://lumora.app", "https://lumora.app/version.json",
                 "https://lumora.app/privacy/"},
        SiteCase{"folder", "https://example.org/apps/lumora/", "https://example.org/apps/lumora/version.json",
                 "https://example.org/apps/lumora/privacy/"},
        SiteCase{"folderWithoutSlash", "https://example.org:8443/lumora", "https://example.org:8443/lumora/version.json",
                 "https://example.org:8443/lumora/privacy/"},
        SiteCase{"escapedSegmentStays", "https://example.org/a%2Fb", "https://example.org/a%2Fb/version.json",
                 "https://example.org/a%2Fb/privacy/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Site, ProductionIsAnHttpsSite)
{
    const Site site = Site::production();
    EXPECT_TRUE(site.base.isValid());
    EXPECT_EQ(site.base.scheme(), "https");
    EXPECT_FALSE(site.base.host().isEmpty());
    EXPECT_FALSE(site.base.hasQuery());
    EXPECT_FALSE(site.base.hasFragment());
}

TEST(Site, SupportMailIsAMailtoAddress)
{
    const QUrl mail = supportMail();
    EXPECT_TRUE(mail.isValid());
    EXPECT_EQ(mail.scheme(), "mailto");
    // In a mailto URL the address is the path, not the host.
    EXPECT_TRUE(mail.path().contains('@')) << mail.toString().toStdString();
}

}  // namespace
}  // namespace lumora
