// The rules over the tree that ships in the executable.

#include <gtest/gtest.h>

#include <set>

#include "embedded_tree.hpp"
#include "file_server.hpp"

namespace blokkit {
namespace {

// The node is found inside the tree, so both are static and initialised in this order; a local
// tree would leave the pointer dangling.
const TreeNode& web() {
    static const TreeNode tree = buildTree(embeddedEntries());
    static std::string error;
    static const TreeNode* node = subtree(tree, "web", error);
    return *node;
}

// Calls the serving rules directly, with no socket between. Targets are relative to the "web"
// folder, which is why "/web/" itself is not found. One server is shared by all tests.
Response get(std::string_view target, std::string_view range = {}) {
    static const FileServer server(web(), treeContentTypes(std::nullopt));
    return server.serve(Request{"GET", target, range, false});
}

// The link texts of a directory listing, in order.
std::vector<std::string> listedNames(std::string_view listing) {
    std::vector<std::string> names;
    for (auto at = listing.find("<a href="); at != std::string_view::npos; at = listing.find("<a href=", at + 1)) {
        // In <a href="break.wav">break.wav</a> the closing quote and bracket are at 18, so the
        // text starts at 20 and runs for 9 characters up to the end tag. Escapes in a name are
        // kept as they are.
        auto text = listing.find("\">", at) + 2;
        names.emplace_back(listing.substr(text, listing.find("</a>", text) - text));
    }
    return names;
}

const char* const wavFiles[] = {
    "/sounds/Music1.wav",         "/sounds/music/5126176632340480.wav", "/sounds/music/menu.wav",
    "/sounds/sfx/6421056474185728.wav", "/sounds/sfx/break.wav",   "/sounds/sfx/build.wav",
    "/sounds/sfx/jump.wav",       "/sounds/sfx/step1.wav",              "/sounds/sfx/step2.wav",
};

}  // namespace

TEST(RealTree, HoldsFiftyOneEntriesUnderWeb) {
    auto entries = embeddedEntries();
    // 5 directories and 46 files: 2 pages, 9 sounds and 35 textures.
    EXPECT_EQ(entries.size(), 51u);
    EXPECT_EQ(std::count_if(entries.begin(), entries.end(), [](const TreeEntry& e) { return e.isDir; }), 5);
    for (const auto& e : entries) EXPECT_EQ(e.path.substr(0, 3), "web") << e.path;
}

TEST(RealTree, StoresIdenticalFilesOnce) {
    auto bytes = [](const char* path) { return lookup(web(), path)->content; };
    // Comparing the addresses, not the bytes, shows that two paths share one stored copy.
    EXPECT_EQ(bytes("sounds/Music1.wav").data(), bytes("sounds/music/menu.wav").data());
    EXPECT_EQ(bytes("sounds/sfx/step1.wav").data(), bytes("sounds/sfx/step2.wav").data());
    std::set<const char*> distinct;
    for (const auto& e : embeddedEntries())
        if (!e.isDir) distinct.insert(e.content.data());
    // The set orders by address: 46 files less the 2 shared copies leave 44.
    EXPECT_EQ(distinct.size(), 44u);
}

TEST(RealTree, ServesBothPagesAndRedirectsTheirIndexNames) {
    Response main = get("/");
    EXPECT_EQ(main.status, 200);
    EXPECT_EQ(main.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(main.bodyView().find("<title>Blokkit ZIDA \u2014 1.1.9 (FULL FIX)</title>"), std::string_view::npos);
    Response lite = get("/sounds/");
    EXPECT_EQ(lite.status, 200);
    EXPECT_NE(lite.bodyView().find("no holes &amp; no lag"), std::string_view::npos);
    EXPECT_EQ(get("/index.html").header("Location"), "./");
    EXPECT_EQ(get("/sounds/index.html").header("Location"), "./");
    // The redirect goes by the name alone: textures has no index page, yet its index.html
    // redirects as well.
    EXPECT_EQ(get("/textures/index.html").header("Location"), "./");
    EXPECT_EQ(get("/sounds").header("Location"), "sounds/");
    // Names are matched with their case, so "music1.wav" is missing while "Music1.wav" below is
    // found.
    for (const char* missing : {"/Sounds/", "/sounds/music1.wav", "/favicon.ico", "/web/"})
        EXPECT_EQ(get(missing).status, 404) << missing;
    EXPECT_EQ(get("/sounds/Music1.wav").status, 200);
}

TEST(RealTree, ListsTheDirectoriesWithoutIndex) {
    EXPECT_EQ(listedNames(get("/sounds/sfx/").bodyView()),
              (std::vector<std::string>{"6421056474185728.wav", "break.wav", "build.wav", "jump.wav", "step1.wav",
                                        "step2.wav"}));
    EXPECT_EQ(listedNames(get("/sounds/music/").bodyView()),
              (std::vector<std::string>{"5126176632340480.wav", "menu.wav"}));
    auto textures = listedNames(get("/textures/").bodyView());
    // Fatal, because front() and back() on an empty vector are undefined.
    ASSERT_EQ(textures.size(), 35u);
    EXPECT_EQ(textures.front(), "brick.png");
    EXPECT_EQ(textures.back(), "wool_white.png");
    for (const char* dir : {"/textures", "/sounds/music", "/sounds/sfx"})
        EXPECT_EQ(get(dir).status, 301) << dir;
}

TEST(RealTree, GivesTheFirst44BytesOfEverySoundAsItsHeader) {
    for (const char* wav : wavFiles) {
        // The range includes both ends, so 0-43 is 44 bytes. "data" at 36 means a format chunk of
        // 16 bytes follows directly on "WAVE": 12 + 8 + 16 = 36.
        Response r = get(wav, "bytes=0-43");
        EXPECT_EQ(r.status, 206) << wav;
        ASSERT_EQ(r.bodyView().size(), 44u) << wav;
        EXPECT_EQ(r.bodyView().substr(0, 4), "RIFF") << wav;
        EXPECT_EQ(r.bodyView().substr(8, 8), "WAVEfmt ") << wav;
        EXPECT_EQ(r.bodyView().substr(36, 4), "data") << wav;
        EXPECT_EQ(r.header("Content-Range"), "bytes 0-43/" + std::to_string(get(wav).bodyView().size())) << wav;
    }
}

TEST(RealTree, NoFileContainsTheMultipartBoundary) {
    // Two ranges in one request bring a multipart answer, whose Content-Type names the boundary.
    // If a file contained that text, a client could split a part in the wrong place.
    Response r = get("/sounds/Music1.wav", "bytes=0-1,4-5");
    std::string type(r.header("Content-Type"));
    // "boundary=" has 9 characters; everything after it is taken, so it has to be the last
    // parameter and unquoted.
    std::string boundary = type.substr(type.find("boundary=") + 9);
    ASSERT_FALSE(boundary.empty());
    for (const auto& e : embeddedEntries()) EXPECT_EQ(e.content.find(boundary), std::string_view::npos) << e.path;
}

}  // namespace blokkit
