// ccSocket_Viewer: one administrator's connection on the TCP channel. It
// reads what one receive call returns as one command: "t" and "v" ask the
// service for a mail cycle (with and without the mailbox fetch), which the
// run loop runs after this handler, "l" is nothing, "d..." downloads and
// "u..." uploads the configuration text piece by piece with check
// suffixes, and anything else is text whose CR-ended lines go into the
// service log, within the budget of the peer's address (the listener's
// PeerLogBudget), each as one visible line.
//
// Each session keeps its own pieces: a download is a snapshot taken at
// "d999", an upload is gathered here and handed to the service only at
// "u999", so two administrators transferring at once never mix pieces.
// Replies and log lines reach the peer in the order they were made.
// An index is three ASCII digits; anything else is answered "...\r" (d) or
// "NAK\r" (u), and a "u" too short for its index is text. Text without a
// CR is kept up to kMaxPartialText bytes; a peer that sends more loses its
// session, with a log line. A session whose peer is gone (a reply cannot
// be sent) ends; one whose peer closes while one of its handlers runs
// lives until that handler has returned (deferred deletion by the pump).
//
// A session reaches the service through three narrow parts given at its
// making: the log sink (m_pLog), the cycle trigger, the configuration
// text store, and the listener's log budget per address. It is open to
// derivation for one reason: a harness may put its own bytes in place of
// the transport's receive (fuzz/admin_session.cpp); the service derives
// nothing from it.
#pragma once

#include "net/ccSocket.h"
#include "service/admin/CycleTrigger.h"
#include "service/admin/PeerLogBudget.h"
#include "service/log/LogFanOutThread.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class class_with_saveload_config;

class ccSocket_Viewer : public ccSocket {
public:
    static constexpr std::size_t kMaxPartialText = 64u << 10;

    ccSocket_Viewer(kavrin::CycleTrigger& cycles, class_with_saveload_config& store,
                    kavrin::PeerLogBudget& logBudget);

    // Ends the session from the service's side: closes it and lets the
    // listener drop it, with `reason` in the log when not empty.
    void End(const std::string& reason);

    // The peer's address, for log lines ("" when unknown).
    std::string m_strPeer;
    // Its peer is a local member of the service's group (SessionAdmission),
    // and whose share of places it counts against: its address, or for a
    // trusted peer its address and user.
    bool m_bTrusted = false;
    std::string m_strAdmissionKey;
    // When it was accepted, and when its peer last sent something (a
    // monotonic clock): who gives way when the channel is full.
    std::int64_t m_openedMs = 0;
    std::int64_t m_heardMs = 0;
    // Where its output goes: the listener's writing thread, as this reader.
    kavrin::LogFanOutThread* m_pOutput = nullptr;
    kavrin::LogFanOutThread::ReaderId m_outputId = 0;

protected:
    void OnReceive(int error) override;
    // Replies go out through the writing thread, after the log lines
    // written before them.
    int SendToTransport(const char* data, int length) override;

private:
    // One command; false when the session ended.
    [[nodiscard]] bool Handle(std::string_view received);
    void Download(std::optional<int> index);
    void Upload(std::optional<int> index, std::string payload);
    // Text lines into the log; false when the session ended.
    [[nodiscard]] bool Text(std::string_view text);
    void Reply(const std::string& text);

    kavrin::CycleTrigger& m_cycles;
    class_with_saveload_config& m_store;
    kavrin::PeerLogBudget& m_logBudget; // the listener's, shared by the address's sessions
    std::vector<std::string> m_download;
    std::vector<std::string> m_upload;
};
