#include "file_server.hpp"

#include "byte_ranges.hpp"

namespace blokkit {
namespace {

constexpr std::string_view htmlType = "text/html; charset=utf-8";
constexpr std::string_view indexPage = "/index.html";
// Fixed, so that answers are reproducible; no file of the tree contains it.
constexpr std::string_view partBoundary = "b1o7k1t5e9a3c6d8f0e2b4a7c9d1e3f5a7b9c0d2e4f6";

struct Target {
    std::string path;        // percent-decoded, starting with "/"
    std::string_view query;  // raw, without the "?"
};

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return std::nullopt;
        int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

// Origin form "/path?query", or absolute form "http://host/path?query".
std::optional<Target> splitTarget(std::string_view target) {
    std::string_view rawPath = target;
    std::string_view query;
    if (auto q = target.find('?'); q != std::string_view::npos) {
        rawPath = target.substr(0, q);
        query = target.substr(q + 1);
    }
    for (std::string_view scheme : {"http://", "https://"}) {
        if (rawPath.substr(0, scheme.size()) == scheme) {
            auto slash = rawPath.find('/', scheme.size());
            rawPath = slash == std::string_view::npos ? std::string_view("/") : rawPath.substr(slash);
        }
    }
    if (rawPath.empty() || rawPath.front() != '/') return std::nullopt;
    auto path = percentDecode(rawPath);
    if (!path) return std::nullopt;
    return Target{std::move(*path), query};
}

// The rooted, canonical form of `path`: no empty, "." or ".." segments, and ".."
// never above the root. A trailing slash is kept.
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> segments;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto seg = rest.substr(0, slash);
        if (seg == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segments.push_back(seg);
        }
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    std::string clean;
    for (auto seg : segments) clean.append("/").append(seg);
    if (clean.empty() || path.back() == '/') clean += '/';
    return clean;
}

bool keptInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string escapePath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (keptInPath(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A listing href: a name with a colon before any slash would read as a scheme.
std::string escapeHref(std::string_view name) {
    std::string href = escapePath(name);
    auto colon = href.find(':');
    if (colon != std::string::npos && colon < href.find('/')) href.insert(0, "./");
    return href;
}

std::string escapeHtml(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string_view baseName(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

Response redirect(std::string location, std::string_view query) {
    if (!query.empty()) location.append("?").append(query);
    return Response{301, {}, {{"Location", std::move(location)}}, std::string_view{}};
}

// Relative to the requested path, so it keeps working behind any prefix.
Response localRedirect(std::string_view relative, std::string_view query) {
    return redirect(escapePath(relative), query);
}

Response notFound() { return plainText(404, "404 page not found\n"); }

Response dirList(const TreeNode& dir) {
    std::string body = "<!doctype html>\n<meta name=\"viewport\" content=\"width=device-width\">\n<pre>\n";
    for (const auto& entry : dir.children) {
        std::string name = entry.name + (entry.isDir ? "/" : "");
        body.append("<a href=\"").append(escapeHref(name)).append("\">").append(escapeHtml(name)).append("</a>\n");
    }
    body += "</pre>\n";
    return Response{200, {}, {{"Content-Type", std::string(htmlType)}}, std::move(body)};
}

std::string multipartBody(std::string_view content, const std::vector<ByteRange>& ranges,
                          std::string_view type) {
    std::string body;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const auto& r = ranges[i];
        body.append(i == 0 ? "--" : "\r\n--").append(partBoundary).append("\r\n");
        body.append("Content-Range: ").append(r.contentRange(content.size())).append("\r\n");
        body.append("Content-Type: ").append(type).append("\r\n\r\n");
        body.append(content.substr(r.start, r.length));
    }
    body.append("\r\n--").append(partBoundary).append("--\r\n");
    return body;
}

// Every answer states its length (prepared ones already do); a HEAD answer then
// drops the body it describes.
Response finish(Response response, bool head) {
    if (response.preparedHeaders.empty())
        response.headers.push_back({"Content-Length", std::to_string(response.bodyView().size())});
    if (head) response.body = std::string_view{};
    return response;
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Names that a raw target would not spell as they are: they take the long way.
bool needsDecoding(std::string_view target) { return target.find_first_of("%?") != std::string_view::npos; }

}  // namespace

std::string_view Response::bodyView() const {
    return std::visit([](const auto& b) { return std::string_view(b); }, body);
}

std::string_view Response::header(std::string_view name) const {
    for (std::string_view rest = preparedHeaders; !rest.empty();) {
        auto end = rest.find("\r\n");
        auto line = rest.substr(0, end);
        rest.remove_prefix(end + 2);
        if (line.substr(0, name.size()) == name && line.substr(name.size(), 2) == ": ")
            return line.substr(name.size() + 2);
    }
    for (const auto& h : headers)
        if (h.name == name) return h.value;
    return {};
}

ContentTypes treeContentTypes(std::optional<std::string> registeredWav) {
    return {
        {".html", std::string(htmlType)},
        {".png", "image/png"},
        {".wav", registeredWav.value_or("audio/wave")},
    };
}

Response plainText(int status, std::string_view text) {
    return Response{status,
                    {},
                    {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}},
                    std::string(text)};
}

FileServer::FileServer(const TreeNode& root, ContentTypes types) : root_(root), types_(std::move(types)) {
    prepare(root_, "/");
}

// Every file as it is answered directly: by its own path, or as the index page
// of its directory. A path ending in "/index.html" is never one of them.
void FileServer::prepare(const TreeNode& dir, const std::string& path) {
    for (const auto& entry : dir.children) {
        if (entry.isDir) {
            prepare(entry, path + entry.name + "/");
            continue;
        }
        const bool index = entry.name == "index.html";
        std::string type(contentType(entry.name));
        std::string headers = "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(entry.content.size()) +
                              "\r\nAccept-Ranges: bytes\r\n";
        files_.emplace(index ? path : path + entry.name,
                       ServedFile{entry.content, std::move(type), std::move(headers)});
    }
}

const FileServer::ServedFile* FileServer::servedFile(std::string_view cleanPath) const {
    auto it = files_.find(cleanPath);
    return it == files_.end() ? nullptr : &it->second;
}

Response FileServer::serve(const Request& request) const {
    bool head = request.method == "HEAD";
    // Most requests name a file by its clean path, and need nothing else.
    if (!needsDecoding(request.target))
        if (const ServedFile* file = servedFile(request.target)) return finish(serveFile(request, *file), head);
    auto target = splitTarget(request.target);
    if (!target) return finish(plainText(400, "400 Bad Request"), head);
    std::string clean = cleanPath(target->path);
    if (clean != target->path) return finish(redirect(escapePath(clean), target->query), head);
    return finish(serveCleanPath(request, clean, target->query), head);
}

Response FileServer::serveCleanPath(const Request& request, const std::string& path,
                                    std::string_view query) const {
    std::string_view p = path;
    if (endsWith(p, indexPage)) return localRedirect("./", query);
    if (const ServedFile* file = servedFile(p)) return serveFile(request, *file);

    bool slash = p.back() == '/';
    std::string_view name = p.substr(1, p.size() - 1 - (slash ? 1 : 0));
    const TreeNode* node = lookup(root_, name);
    if (node == nullptr) return notFound();
    if (node->isDir && !slash) return localRedirect(std::string(baseName(p)) + "/", query);
    if (!node->isDir && slash) return localRedirect("../" + std::string(baseName(p)), query);
    return dirList(*node);  // files, and directories with an index page, were served above
}

Response FileServer::serveFile(const Request& request, const ServedFile& file) const {
    std::string_view content = file.content;
    const std::string& type = file.type;
    // Without validators an If-Range can never match, so the whole file is sent.
    RangeRequest ranges = request.hasIfRange ? RangeRequest{} : parseRange(request.range, content.size());

    Response response;
    switch (ranges.outcome) {
        case RangeOutcome::unsatisfiable:
            response = plainText(416, "416 requested range not satisfiable\n");
            response.headers.push_back({"Content-Range", "bytes */" + std::to_string(content.size())});
            return response;
        case RangeOutcome::whole:
            return Response{200, file.wholeHeaders, {}, content};
        case RangeOutcome::parts:
            if (ranges.ranges.size() == 1) {
                const ByteRange& r = ranges.ranges.front();
                response = Response{206,
                                    {},
                                    {{"Content-Type", type}, {"Content-Range", r.contentRange(content.size())}},
                                    content.substr(r.start, r.length)};
            } else {
                response = Response{
                    206,
                    {},
                    {{"Content-Type", "multipart/byteranges; boundary=" + std::string(partBoundary)}},
                    multipartBody(content, ranges.ranges, type)};
            }
            break;
    }
    response.headers.push_back({"Accept-Ranges", "bytes"});
    return response;
}

std::string_view FileServer::contentType(std::string_view name) const {
    auto dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        for (const auto& [ext, type] : types_)
            if (ext == name.substr(dot)) return type;
    }
    return "application/octet-stream";
}

}  // namespace blokkit
