// HttpFileServer: a small HTTP/1.0 web server on a free port of 127.0.0.1
// that serves the files below a folder, for the tests of the antivirus
// signature update. It takes a plain path ("GET /x HTTP/1.0") and the
// absolute form a proxy gets ("GET http://host/x HTTP/1.0"), so a client
// may reach it directly or use it as its "proxy". A path may be given a
// response of its own (an error page, a cut document); a path that leaves
// the folder or names no file gets "404 Not Found". Every request path is
// recorded. Each connection runs on its own thread (ScriptedLineServer).
#pragma once

#include "tests/support/ScriptedLineServer.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrin::test {

class HttpFileServer {
public:
    explicit HttpFileServer(std::filesystem::path root);
    ~HttpFileServer();
    HttpFileServer(const HttpFileServer&) = delete;
    HttpFileServer& operator=(const HttpFileServer&) = delete;

    [[nodiscard]] unsigned Port() const { return m_server->Port(); }
    // "127.0.0.1:<port>"
    [[nodiscard]] std::string HostAndPort() const;
    // From now on `path` ("/chkavlist.xml") is answered with these bytes
    // (status line, headers, blank line and body, as sent).
    void Answer(const std::string& path, std::string response);
    void ClearAnswers();
    // The paths requested so far, in order.
    [[nodiscard]] std::vector<std::string> Requests() const;

private:
    std::string Respond(const std::string& request);

    std::filesystem::path m_root;
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_answers;
    std::vector<std::string> m_requests;
    std::unique_ptr<ScriptedLineServer> m_server;
};

} // namespace kavrin::test
