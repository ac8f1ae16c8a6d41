// The launcher: serves the embedded content tree on a free loopback port and
// opens the game in a browser window, then serves until it is ended from outside.

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <thread>

#include "address.hpp"
#include "app_window.hpp"
#include "embedded_tree.hpp"
#include "file_server.hpp"
#include "free_port.hpp"
#include "http_server.hpp"
#include "log.hpp"
#include "platform/platform.hpp"

using namespace blokkit;

int main() {
    platform::prepareStandardError();
    platform::raiseOpenFileLimit();

    const TreeNode tree = buildTree(embeddedEntries());
    std::string error;
    const TreeNode* web = subtree(tree, "web", error);
    if (web == nullptr) fatal(error);
    const FileServer files(*web, treeContentTypes(platform::registeredContentType(".wav")));

    boost::asio::io_context io;
    FreePort found = freePort(io);
    if (!found.error.empty()) fatal("No free port:" + found.error);
    const ServeAddress where = serveAddress(found.host, found.port);

    HttpServer server(io, std::move(*found.listener), [&files](const Request& r) { return files.serve(r); });
    std::thread serverTask([&] {
        logLine("Blokkit startuje na " + where.url);
        fatal(server.run(platform::usableProcessors()));
    });

    // The listener is already open, so a browser that asks early is only queued.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    openAppWindow(where.url);
    serverTask.join();  // never returns: the process lives on in the server task
}
