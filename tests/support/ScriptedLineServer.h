// ScriptedLineServer: a scripted TCP peer on 127.0.0.1 for tests. It listens
// on a port of its own (port 0 by default; Port() tells which), accepts
// connections on its own thread and runs a script of steps on each one:
// expect or read a line, send text, send text in pieces with pauses, stall,
// shut down, close or reset. Every byte it receives is recorded, and every
// expectation that does not hold is kept as a failure text for the test to
// check. The same script runs for each connection unless one script per
// connection is given (the last one then repeats).
// Stopping (destructor or Stop()) interrupts every wait at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavrin::test {

class ScriptedLineServer {
public:
    // One accepted connection, as the steps see it.
    class Session {
    public:
        // Sends all bytes (waiting while the client does not read); false
        // when the connection failed or the server stops.
        bool Send(std::string_view bytes);
        // The next line, up to and including LF, or nullopt when the client
        // closed, the time ran out or the server stops. A rest without LF
        // before a close is returned once.
        std::optional<std::string> ReadLine(int timeoutMs = 10000);
        // Whether a whole line has been received and not read yet: a step
        // that answers many pipelined commands sends its answers together
        // once none is left, as real servers do.
        [[nodiscard]] bool HasLine() const { return m_buffer.find('\n', m_consumed) != std::string::npos; }
        // Bytes up to and including `terminator` (e.g. "\r\n.\r\n").
        std::optional<std::string> ReadUntil(std::string_view terminator, int timeoutMs = 10000);
        // Exactly n bytes.
        std::optional<std::string> ReadBytes(std::size_t n, int timeoutMs = 10000);
        // Waits; false when the server stops.
        bool Stall(int ms);
        // Reads (and records) until the client closes; false on timeout.
        bool WaitForPeerClose(int timeoutMs = 10000);
        void ShutdownWrite();
        void Close();
        // Closes with a reset (RST) instead of a FIN.
        void Reset();
        void Fail(std::string why);
        [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }
        [[nodiscard]] int Index() const { return m_index; }

    private:
        friend class ScriptedLineServer;
        Session(ScriptedLineServer& server, int fd, int index) : m_server(server), m_fd(fd), m_index(index) {}
        bool Fill(int timeoutMs); // reads more into m_buffer; false on close/timeout/stop
        void DropConsumed();      // forgets the bytes of m_buffer already read
        ScriptedLineServer& m_server;
        int m_fd;
        int m_index;
        std::string m_buffer;
        std::size_t m_consumed = 0; // bytes at m_buffer's front already read
        bool m_peerClosed = false;
    };

    // A step returns false to end the conversation early.
    using Step = std::function<bool(Session&)>;

    class Script {
    public:
        // Reads one line and checks it (line end removed) equals `line`.
        Script& ExpectLine(std::string line);
        // Reads one line and checks it begins with `prefix`.
        Script& ExpectPrefix(std::string prefix);
        // Reads one line, whatever it says.
        Script& ReadLine();
        // Reads through `terminator` (the end of an SMTP DATA block: "\r\n.\r\n").
        Script& ReadUntil(std::string terminator);
        Script& Send(std::string text);
        // Sends the text in pieces of `chunk` bytes with a pause after each.
        Script& SendPartial(std::string text, std::size_t chunk, int pauseMs);
        Script& Stall(int ms);
        Script& ShutdownWrite();
        Script& Close();
        Script& Reset();
        Script& WaitForPeerClose(int timeoutMs = 10000);
        // A peer that never stops: sends `text` again and again (in blocks of
        // 64 KB), or once every `everyMs`, until the client goes away; the
        // conversation ends there.
        Script& SendEndlessly(std::string text);
        Script& SendEvery(std::string text, int everyMs);
        // Anything else, e.g. replies that depend on the request.
        Script& Then(Step step);
        // Changes the time a read step waits (default 10 s).
        Script& ReadTimeout(int ms);

    private:
        friend class ScriptedLineServer;
        std::vector<Step> m_steps;
        int m_readTimeoutMs = 10000;
    };

    struct Options {
        unsigned port = 0;
        // The loopback address to listen on (all of 127.0.0.0/8 is loopback).
        std::string address = "127.0.0.1";
        // Connections to serve; 0 serves until stopped.
        int maxConnections = 0;
        // After a script that did not close: keep reading until the client
        // closes (true), or close at once (false).
        bool drainAfterScript = true;
        // Keep every byte received for Received() (false for a client that
        // sends tens of megabytes, whose bytes the test does not look at).
        bool record = true;
    };

    explicit ScriptedLineServer(Script script);
    ScriptedLineServer(Script script, Options options);
    ScriptedLineServer(std::vector<Script> scripts, Options options);
    ~ScriptedLineServer();
    ScriptedLineServer(const ScriptedLineServer&) = delete;
    ScriptedLineServer& operator=(const ScriptedLineServer&) = delete;

    [[nodiscard]] unsigned Port() const { return m_port; }
    // Waits until `connections` conversations have ended; false on timeout.
    bool WaitForConversations(int connections, int timeoutMs = 10000);
    void Stop();

    // All bytes received, over all connections, in order of arrival.
    [[nodiscard]] std::string Received() const;
    // The bytes of one connection (0 = the first).
    [[nodiscard]] std::string ReceivedOn(int connection) const;
    [[nodiscard]] std::vector<std::string> Failures() const;
    [[nodiscard]] int Accepted() const { return m_accepted.load(); }
    [[nodiscard]] int Finished() const { return m_finished.load(); }

private:
    void Run();
    void Converse(int fd, int index);
    void Record(int index, std::string_view bytes);
    // Waits until fd shows `events` or the time passes or Stop(); returns
    // poll's revents for fd, 0 on timeout, -1 on stop.
    int WaitFor(int fd, short events, int timeoutMs);

    std::vector<Script> m_scripts;
    Options m_options;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    unsigned m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_finished{0};
    mutable std::mutex m_lock;
    std::string m_received;
    std::vector<std::string> m_receivedBy;
    std::vector<std::string> m_failures;
    std::thread m_thread;
    // Conversation threads, one per accepted connection.
    std::mutex m_conversationLock;
    std::condition_variable m_conversationEnded;
    std::vector<std::thread> m_conversations;
};

} // namespace kavrin::test
