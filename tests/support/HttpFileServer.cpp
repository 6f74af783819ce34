/*
 * Answers each connection with one response and then closes it. The constructor gives
 * ScriptedLineServer a script of a single step, which reads a request up to its blank line and
 * hands the text to Respond. Respond records the path, then looks for an answer set by the test,
 * and only then for a file below the root. The set answers and the recorded paths are shared
 * between the test and the sessions, so each access to them holds m_lock.
 */
#include "tests/support/HttpFileServer.h"

#include <fstream>
#include <sstream>

namespace kavrin::test {
namespace {

std::string NotFound()
{
    return "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html><body>404 Not Found</body></html>\r\n";
}

// The path of a request line: the plain form or the absolute one.
std::string RequestPath(const std::string& request)
{
    const auto firstBlank = request.find(' ');
    if (firstBlank == std::string::npos)
        return "";
    const auto secondBlank = request.find(' ', firstBlank + 1);
    std::string target = request.substr(firstBlank + 1, secondBlank == std::string::npos ? std::string::npos
                                                                                          : secondBlank - firstBlank - 1);
    if (target.rfind("http://", 0) == 0) {
        const auto slash = target.find('/', 7);
        target = slash == std::string::npos ? "/" : target.substr(slash);
    }
    return target;
}

} // namespace

HttpFileServer::HttpFileServer(std::filesystem::path root) : m_root(std::move(root))
{
    ScriptedLineServer::Options options;
    options.drainAfterScript = false;
    auto script = ScriptedLineServer::Script().Then([this](ScriptedLineServer::Session& session) {
        const auto request = session.ReadUntil("\r\n\r\n");
        if (!request)
            return false;
        (void)session.Send(Respond(*request));
        // The responses built here carry no Content-Length, so the close is what tells the client
        // that the body is complete.
        session.Close();
        return false;
    });
    m_server = std::make_unique<ScriptedLineServer>(std::move(script), options);
}

HttpFileServer::~HttpFileServer() { m_server->Stop(); }

std::string HttpFileServer::HostAndPort() const { return "127.0.0.1:" + std::to_string(Port()); }

void HttpFileServer::Answer(const std::string& path, std::string response)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_answers[path] = std::move(response);
}

void HttpFileServer::ClearAnswers()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_answers.clear();
}

std::vector<std::string> HttpFileServer::Requests() const
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_requests;
}

std::string HttpFileServer::Respond(const std::string& request)
{
    const std::string path = RequestPath(request);
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        // Recorded before anything is looked up, so requests that end in a 404 are listed too.
        m_requests.push_back(path);
        if (const auto it = m_answers.find(path); it != m_answers.end())
            return it->second;
    }
    if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos)
        return NotFound();
    std::ifstream file(m_root / path.substr(1), std::ios::binary);
    if (!file || std::filesystem::is_directory(m_root / path.substr(1)))
        return NotFound();
    // An empty file inserts nothing and only sets the fail bit of `body`; str() is then empty and
    // the reply is still a 200.
    std::ostringstream body;
    body << file.rdbuf();
    return "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body.str();
}

} // namespace kavrin::test
