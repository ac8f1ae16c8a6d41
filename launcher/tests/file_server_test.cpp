/*
 * Checks the answers of the file server straight from Request to Response, with no socket
 * involved. Most tests go through get, which sends one request to a shared server over the fixture
 * tree. They cover the mapping of targets to files, redirects and errors, then content types,
 * methods, directory listings, and single and multiple byte ranges. Expected values are exact,
 * since clients depend on the header text and the body bytes.
 */
#include <gtest/gtest.h>

#include "file_server.hpp"
#include "support/fixture_tree.hpp"

namespace blokkit {
namespace {

const TreeNode& root() { return test::fixtureTree(); }

Response get(std::string_view target, std::string_view method = "GET", std::string_view range = {},
             bool ifRange = false) {
    // Built on the first call and reused by later ones; nullopt leaves the content types at their
    // defaults.
    static const FileServer server(root(), treeContentTypes(std::nullopt));
    return server.serve(Request{method, target, range, ifRange});
}

}  // namespace

TEST(FileServer, MapsPathsOntoTheTree) {
    struct Case {
        const char* target;
        int status;
        const char* location;  // for redirects
        const char* body;      // for answers with a body
    };
    // Escapes are decoded before matching, so %73tone.png finds stone.png. Simple redirects are
    // relative: from /sounds the client resolves sounds/ against the root, and from
    // /textures/stone.png/ it must go up one level, hence ../stone.png. Paths with doubled slashes
    // or dot segments redirect to the cleaned absolute path, where .. never climbs above the root.
    // That cleaning wins over the index.html rule: /%2e%2e/%2E%2E/index.html goes to /index.html,
    // not to ./. Queries survive redirects.
    const Case cases[] = {
        {"/", 200, "", "<main page>"},
        {"/sounds/", 200, "", "<lite page>"},
        {"/textures/stone.png", 200, "", "\x89PNG stone"},
        {"/textures/%73tone.png", 200, "", "\x89PNG stone"},
        {"http://127.0.0.1:9/textures/stone.png", 200, "", "\x89PNG stone"},
        {"/index.html", 301, "./", ""},
        {"/index.html?a=1&b", 301, "./?a=1&b", ""},
        {"/sounds/index.html", 301, "./", ""},
        {"/textures/index.html", 301, "./", ""},      // even where no such file exists
        {"/web/index.html", 301, "./", ""},
        {"/sounds", 301, "sounds/", ""},
        {"/sounds/sfx?x=1", 301, "sfx/?x=1", ""},
        {"/textures/stone.png/", 301, "../stone.png", ""},
        {"/textures/stone.png/?v=2", 301, "../stone.png?v=2", ""},
        {"//sounds///sfx/", 301, "/sounds/sfx/", ""},
        {"/sounds/./sfx/../Music1.wav?t=1", 301, "/sounds/Music1.wav?t=1", ""},
        {"/../../etc/passwd", 301, "/etc/passwd", ""},
        {"/%2e%2e/%2E%2E/index.html", 301, "/index.html", ""},
        {"/..", 301, "/", ""},
        {"/sounds/..", 301, "/", ""},
        {"/odd/a%20b.txt/..//", 301, "/odd/", ""},
        {"/Sounds/", 404, "", "404 page not found\n"},
        {"/sounds/music1.wav", 404, "", "404 page not found\n"},
        {"/favicon.ico", 404, "", "404 page not found\n"},
        {"/web/", 404, "", "404 page not found\n"},
        {"/textures/stone.png/x", 404, "", "404 page not found\n"},
        {"/%zz", 400, "", "400 Bad Request"},
        {"/%4", 400, "", "400 Bad Request"},
        {"*", 400, "", "400 Bad Request"},
    };
    for (const auto& c : cases) {
        Response r = get(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.header("Location"), c.location) << c.target;
        EXPECT_EQ(r.bodyView(), c.body) << c.target;
        EXPECT_EQ(r.header("Content-Length"), std::to_string(std::string_view(c.body).size())) << c.target;
        // Neither validator may appear on any row, whether file, redirect or error.
        EXPECT_EQ(r.header("Last-Modified"), "") << c.target;
        EXPECT_EQ(r.header("ETag"), "") << c.target;
    }
}

TEST(FileServer, TypesFilesByExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/", "text/html; charset=utf-8"},
        {"/sounds/", "text/html; charset=utf-8"},
        {"/textures/stone.png", "image/png"},
        {"/sounds/Music1.wav", "audio/wave"},
        {"/odd/data.bin", "application/octet-stream"},
        {"/textures/", "text/html; charset=utf-8"},
        {"/nothing", "text/plain; charset=utf-8"},
    };
    for (const auto& [target, type] : cases) EXPECT_EQ(get(target).header("Content-Type"), type) << target;

    // A given type replaces the default audio/wave for .wav files.
    const FileServer registered(root(), treeContentTypes("audio/x-wav"));
    EXPECT_EQ(registered.serve(Request{"GET", "/sounds/Music1.wav", {}, false}).header("Content-Type"), "audio/x-wav");
}

TEST(FileServer, AnswersEveryMethodAsGetAndHeadWithoutBody) {
    // Unknown method names such as BREW get the file too, not an error.
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "BREW"}) {
        Response r = get("/textures/stone.png", method);
        EXPECT_EQ(r.status, 200) << method;
        EXPECT_EQ(r.bodyView(), "\x89PNG stone") << method;
    }
    // One target each for a page, a listing, an error and a redirect, as HEAD must report the
    // length of the body it leaves out in all these cases.
    for (const char* target : {"/", "/textures/", "/missing", "/sounds"}) {
        Response full = get(target);
        Response head = get(target, "HEAD");
        EXPECT_EQ(head.status, full.status) << target;
        EXPECT_EQ(head.bodyView(), "") << target;
        EXPECT_EQ(head.header("Content-Length"), std::to_string(full.bodyView().size())) << target;
        EXPECT_EQ(head.header("Content-Type"), full.header("Content-Type")) << target;
    }
}

TEST(FileServer, ListsDirectoriesInByteOrderWithEscapedNames) {
    Response r = get("/odd/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    // Links are percent-encoded while the visible names are HTML-escaped. A raw ? would start a
    // query, so q? becomes q%3F, with a slash after it for a directory. The ./ before a:b keeps a
    // browser from reading "a:" as a URL scheme. "a b.txt" sorts before a:b because a space is
    // 0x20 and a colon 0x3A.
    EXPECT_EQ(r.bodyView(),
              "<!doctype html>\n"
              "<meta name=\"viewport\" content=\"width=device-width\">\n"
              "<pre>\n"
              "<a href=\"100%25.txt\">100%.txt</a>\n"
              "<a href=\"%3Cx%3E&%27%22.txt\">&lt;x&gt;&amp;&#39;&#34;.txt</a>\n"
              "<a href=\"a%20b.txt\">a b.txt</a>\n"
              "<a href=\"./a:b\">a:b</a>\n"
              "<a href=\"data.bin\">data.bin</a>\n"
              "<a href=\"q%3F/\">q?/</a>\n"
              "</pre>\n");
    EXPECT_EQ(get("/sounds/sfx/").bodyView(),
              "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n"
              "<a href=\"jump.wav\">jump.wav</a>\n</pre>\n");
}

TEST(FileServer, ServesByteRanges) {
    const std::string wav = "RIFF0123WAVEfmt 0123456789";  // 26 bytes
    Response one = get("/sounds/Music1.wav", "GET", "bytes=0-11");
    EXPECT_EQ(one.status, 206);
    EXPECT_EQ(one.bodyView(), "RIFF0123WAVE");
    // Both ends are inclusive, so 0-11 covers 12 bytes, and 26 is the size of the whole file.
    EXPECT_EQ(one.header("Content-Range"), "bytes 0-11/26");
    EXPECT_EQ(one.header("Content-Length"), "12");
    EXPECT_EQ(one.header("Content-Type"), "audio/wave");
    EXPECT_EQ(one.header("Accept-Ranges"), "bytes");

    // A suffix counts from the end: 26 - 4 = 22, so the range runs from 22 to the last byte, 25.
    Response suffix = get("/sounds/Music1.wav", "GET", "bytes=-4");
    EXPECT_EQ(suffix.bodyView(), "6789");
    EXPECT_EQ(suffix.header("Content-Range"), "bytes 22-25/26");

    // The last byte is at 25, so a start at 26 selects nothing; the answer names the real size
    // after a star.
    Response beyond = get("/sounds/Music1.wav", "GET", "bytes=26-");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.header("Content-Range"), "bytes */26");

    // The last argument sets ifRange, which makes the server drop the range and send the whole
    // file.
    Response ignored = get("/sounds/Music1.wav", "GET", "bytes=0-3", true);
    EXPECT_EQ(ignored.status, 200);
    EXPECT_EQ(ignored.bodyView(), wav);

    // HEAD keeps the status and length of the partial answer, 4 and not 26, and drops only the
    // bytes.
    Response headRange = get("/sounds/Music1.wav", "HEAD", "bytes=0-3");
    EXPECT_EQ(headRange.status, 206);
    EXPECT_EQ(headRange.header("Content-Length"), "4");
    EXPECT_EQ(headRange.bodyView(), "");
}

TEST(FileServer, SendsSeveralRangesAsOneMultipartAnswer) {
    Response r = get("/sounds/Music1.wav", "GET", "bytes=0-3,8-11");
    EXPECT_EQ(r.status, 206);
    const std::string type(r.header("Content-Type"));
    const std::string prefix = "multipart/byteranges; boundary=";
    ASSERT_EQ(type.substr(0, prefix.size()), prefix);
    // The boundary is taken from the header, so the test does not depend on its value.
    const std::string b = type.substr(prefix.size());
    // The line break before each later boundary belongs to the delimiter, not to the data, so the
    // parts are exactly RIFF and WAVE. The closing delimiter ends in two extra dashes.
    EXPECT_EQ(r.bodyView(), "--" + b + "\r\nContent-Range: bytes 0-3/26\r\nContent-Type: audio/wave\r\n\r\nRIFF" +
                                "\r\n--" + b + "\r\nContent-Range: bytes 8-11/26\r\nContent-Type: audio/wave\r\n\r\nWAVE" +
                                "\r\n--" + b + "--\r\n");
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.bodyView().size()));
    // Each part states its own range, so the outer header must not carry one.
    EXPECT_EQ(r.header("Content-Range"), "");
}

}  // namespace blokkit
