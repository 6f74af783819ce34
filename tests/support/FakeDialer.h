// FakeDialer: a dial-up layer for tests. It plays connections that are up,
// a dial that succeeds or fails, a connection that is or is not up after
// the dial, and a hang-up that succeeds or fails, and records every call
// ("available", "list", "dial ENTRY USER PASSWORD", "connected ENTRY",
// "hangup ENTRY"). FakeDialerInstalled makes it the process's dialer for a
// scope.
#pragma once

#include "platform/dialer/Dialer.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kavrin::test {

class FakeDialer : public Dialer {
public:
    bool available = true;
    std::vector<std::string> entries = {"isp"};
    std::vector<DialupConnection> active;
    bool dialSucceeds = true;
    bool upAfterDial = true;
    bool hangUpSucceeds = true;
    bool throwOnList = false;
    std::vector<std::string> calls;

    // Runs while the phone book is read (a test's hook into a load).
    std::function<void()> onListEntries;

    std::optional<std::vector<std::string>> ListEntries() override
    {
        if (onListEntries)
            onListEntries();
        return entries;
    }
    std::vector<DialupConnection> ActiveConnections() override
    {
        calls.push_back("list");
        if (throwOnList)
            throw std::runtime_error("the connection list broke");
        return active;
    }
    bool Dial(const std::string& entry, const std::string& user, const std::string& password,
              std::string& error) override
    {
        calls.push_back("dial " + entry + " " + user + " " + password);
        if (!dialSucceeds) {
            error = "fake dial failed";
            return false;
        }
        if (upAfterDial)
            active.push_back({entry, "ppp0"});
        return true;
    }
    bool HangUp(const std::string& entry) override
    {
        calls.push_back("hangup " + entry);
        if (!hangUpSucceeds)
            return false;
        std::erase_if(active, [&](const DialupConnection& c) { return c.entry == entry; });
        return true;
    }
    bool IsAvailable() override
    {
        calls.push_back("available");
        return available;
    }
    bool IsConnected(const std::string& entry) override
    {
        calls.push_back("connected " + entry);
        for (const auto& c : active)
            if (c.entry == entry)
                return true;
        return false;
    }
};

class FakeDialerInstalled {
public:
    FakeDialerInstalled() : m_dialer(std::make_shared<FakeDialer>()) { SetSystemDialer(m_dialer); }
    ~FakeDialerInstalled() { SetSystemDialer(nullptr); }
    FakeDialerInstalled(const FakeDialerInstalled&) = delete;
    FakeDialerInstalled& operator=(const FakeDialerInstalled&) = delete;
    FakeDialer& operator*() const { return *m_dialer; }
    FakeDialer* operator->() const { return m_dialer.get(); }

private:
    std::shared_ptr<FakeDialer> m_dialer;
};

} // namespace kavrin::test
