#pragma once
// The rules for answering a request from the content tree: a pure function from
// request to response, so that every rule is testable without a socket.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "content_tree.hpp"

namespace blokkit {

struct Request {
    std::string_view method;
    std::string_view target;      // as received: path and query
    std::string_view range;       // the Range header, empty when absent
    bool hasIfRange = false;      // an If-Range header is present
};

struct Header {
    std::string name;
    std::string value;
};

struct Response {
    int status = 200;
    // Header lines ("Name: value\r\n") prepared once per file, Content-Length
    // included; `headers` follow them.
    std::string_view preparedHeaders;
    std::vector<Header> headers;
    // A view into the read-only tree, or text built for this answer.
    std::variant<std::string_view, std::string> body;

    std::string_view bodyView() const;
    // The value of the first header named `name` (prepared or not), "" when
    // there is none.
    std::string_view header(std::string_view name) const;
};

// Content types by file extension ("." included), looked up by exact match.
using ContentTypes = std::vector<std::pair<std::string, std::string>>;

// The types of the tree's files; a ".wav" registered by the system wins over the
// type recognised from the files' RIFF/WAVE header.
ContentTypes treeContentTypes(std::optional<std::string> registeredWav);

// A plain-text answer such as "404 page not found\n".
Response plainText(int status, std::string_view text);

class FileServer {
public:
    FileServer(const TreeNode& root, ContentTypes types);

    Response serve(const Request& request) const;

private:
    // A file as answered at its clean URL path, with what every answer of it shares.
    struct ServedFile {
        std::string_view content;
        std::string type;
        std::string wholeHeaders;  // the header lines of the whole file's answer
    };

    void prepare(const TreeNode& dir, const std::string& path);
    const ServedFile* servedFile(std::string_view cleanPath) const;
    Response serveCleanPath(const Request& request, const std::string& path, std::string_view query) const;
    Response serveFile(const Request& request, const ServedFile& file) const;
    std::string_view contentType(std::string_view name) const;

    const TreeNode& root_;
    ContentTypes types_;
    std::map<std::string, ServedFile, std::less<>> files_;  // by clean URL path
};

}  // namespace blokkit
