// Opening request paths inside a document root, with real files and links.
#include "cmlib/sockets/docroot_file.h"
#include "cmlib/sockets/tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace sockets_test;

namespace {

// Pairs one request path with the text that opening it must give. A null content means the opener
// must refuse the path by returning an empty descriptor.
struct OpenCase {
    const char* relative;
    const char* content; // nullptr: refused
};

TEST(DocrootFile, BothOpenersKeepToTheRoot) {
    TempDir outer;
    const std::string root = outer.Path() + "www";
    outer.Write("secret.txt", "outside");
    outer.Write("www/docs/a.txt", "inside");
    // leak.txt, absolute.txt and up each resolve outside www, through a relative link, an absolute
    // link and a linked parent directory. Every one of them must be refused. alias points to docs
    // and so stays inside.
    std::filesystem::create_symlink("../secret.txt", root + "/leak.txt");
    std::filesystem::create_symlink(outer.Path() + "secret.txt", root + "/absolute.txt");
    std::filesystem::create_symlink("..", root + "/up");
    std::filesystem::create_symlink("docs", root + "/alias");
    // A root reached through a link of its own is still the root.
    std::filesystem::create_symlink(root, outer.Path() + "linked-www");
    // A leading slash is accepted. A parent segment is refused even when it would land back
    // inside. A path that does not exist is refused the same way as one outside.
    const OpenCase cases[] = {
        {"docs/a.txt", "inside"},   {"/docs/a.txt", "inside"},          {"alias/a.txt", "inside"},
        {"leak.txt", nullptr},      {"absolute.txt", nullptr},          {"up/secret.txt", nullptr},
        {"../secret.txt", nullptr}, {"docs/../../secret.txt", nullptr}, {"missing.txt", nullptr},
    };
    using opener = platform::UniqueFd (*)(const std::string&, std::string_view);
    // Every case runs against both openers and against two spellings of the root. One is the
    // directory itself with no trailing slash; the other is a link to it with a trailing slash.
    for (opener open : {&cmlib::http::OpenInsideRoot, &cmlib::http::OpenInsideRootByResolvedName}) {
        for (const std::string& base : {root, outer.Path() + "linked-www/"}) {
            for (const OpenCase& c : cases) {
                SCOPED_TRACE(std::string(c.relative) + " under " + base);
                platform::UniqueFd file = open(base, c.relative);
                if (!c.content) {
                    EXPECT_FALSE(file);
                    continue;
                }
                ASSERT_TRUE(file);
                // The zeroed buffer and the read capped one byte short keep text terminated for
                // EXPECT_STREQ.
                char text[32] = {};
                EXPECT_EQ(::read(file.get(), text, sizeof text - 1), ssize_t(std::strlen(c.content)));
                EXPECT_STREQ(text, c.content);
            }
        }
    }
}

} // namespace
