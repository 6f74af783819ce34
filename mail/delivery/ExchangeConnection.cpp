// The connections of a delivery step: opening one (resolution, local
// address, greeting, HELO), walking the queue through it, and what follows
// every connection, failed or not.
#include "mail/delivery/ExchangeDelivery.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "mail/MailProcessor.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "net/ccSocket.h"
#include "net/resolve/HostResolution.h"
#include "platform/pump/SocketEvents.h"
#include "platform/pump/WinsockErrors.h"

#include <exception>

namespace kavrin::delivery {

namespace {

// Text 237 asks whether a firewall blocks port 25, the standard SMTP port;
// the port to look at is the one Exchange is configured on.
std::string UnreachableText(int port)
{
    std::string text = FormatResourceMessage(TextId::ExchangeSmtpUnreachable);
    const std::string standard = "port 25 ";
    if (const auto at = text.find(standard); at != std::string::npos)
        text.replace(at, standard.size(), "port " + std::to_string(port) + " ");
    return text;
}

} // namespace

ExchangeDelivery::ExchangeDelivery(MailProcessor& app) : app_(app) {}

ExchangeDelivery::~ExchangeDelivery() = default;

void ExchangeDelivery::Log(const std::string& text) const
{
    app_.WriteLog(text);
}

void ExchangeDelivery::Run()
{
    repeat_ = true;
    while (repeat_ && !app_.m_queue.empty() && connections_ < kMaxConnectionsPerCycle) {
        ++connections_;
        repeat_ = false;
        RunConnection();
    }
}

void ExchangeDelivery::RunConnection()
{
    try {
        OpenConnection();
        WalkQueue();
    } catch (const ccException& e) {
        const std::string text = FormatResourceMessage(TextId::ExchangeTransferFailed) + e.GetReason();
        Log(text);
        app_.WriteEventWarningIfEnabled(text);
        if (socket_)
            socket_->Close();
        MoveInTransferToEnd();
    } catch (const std::exception& e) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error");
        Log(std::string("Unknown Error: ") + e.what());
    } catch (...) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error");
    }
    RemoveFinished();
    socket_.reset();
}

std::unique_ptr<ccSocket> ExchangeDelivery::NewSocket(const char* localAddress, int timeoutSeconds,
                                                      bool* created) const
{
    auto socket = std::make_unique<ccSocket>();
    socket->m_pLog = app_.m_pLog;
    socket->m_nTimeout = timeoutSeconds;
    // A failed creation shows at the connect, which then fails with text 69.
    const bool made = socket->Create(0, SOCK_STREAM, FD_ALL_EVENTS, localAddress);
    if (made)
        SendCommandsAtOnce(*socket);
    if (created)
        *created = made;
    return socket;
}

void ExchangeDelivery::OpenConnection()
{
    if (app_.Server.empty())
        throw ccException(FormatResourceMessage(TextId::NoExchangeServerConfigured));
    std::string address;
    try {
        address = ResolveHost(app_.m_ipCache, app_.Server);
    } catch (...) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error during SMTP IP lookup");
        address = app_.Server;
    }
    Log(FormatResourceMessage(TextId::ExchangeTransferStarting, app_.Server, address));

    const std::string& rule = app_.Internal_source_IP;
    const char* bind = nullptr;
    if (rule == "Automatic")
        bind = app_.InternalAddressInUse.empty() ? nullptr : app_.InternalAddressInUse.c_str();
    else if (rule != "Default")
        bind = rule.c_str();
    bool created = false;
    socket_ = NewSocket(bind, kReplyTimeoutSeconds, &created);
    // An address in use that the machine no longer holds cannot even be
    // bound; in automatic mode that is what the search for another local
    // address is for, so it does not fail the connection yet.
    if (created || rule != "Automatic")
        (void)socket_->ConnectAndWait(address, static_cast<unsigned>(app_.Port));

    if (!socket_->IsConnected() && rule == "Automatic") {
        TryOtherLocalAddresses(address);
        socket_->Close();
        socket_.reset();
        const std::string& inUse = app_.InternalAddressInUse;
        socket_ = NewSocket(inUse.empty() ? nullptr : inUse.c_str(), kReplyTimeoutSeconds);
        (void)socket_->ConnectAndWait(address, static_cast<unsigned>(app_.Port));
    }
    if (!socket_->IsConnected())
        throw ccException(UnreachableText(app_.Port));

    const std::string greeting = ReadSmtpReply(*socket_);
    if (ReplyCode(greeting) != 220)
        throw ccException(FormatResourceMessage(TextId::ExchangeNotAnswering, ReplyForLog(greeting)));
    const std::string helo = Command(std::string("HELO ") + kHeloDomain + "\r\n");
    if (ReplyCode(helo) != 250)
        throw ccException(FormatResourceMessage(TextId::ExchangeHeloRejected, ReplyForLog(helo)));
}

void ExchangeDelivery::TryOtherLocalAddresses(const std::string& address)
{
    std::string found;
    for (const auto& entry : app_.LocalAddresses) {
        // The two choices are settings, not addresses.
        if (entry == app_.InternalAddressInUse || entry == "Default" || entry == "Automatic")
            continue;
        bool works = false;
        try {
            auto probe = std::make_unique<ccSocket>();
            probe->m_pLog = app_.m_pLog;
            probe->m_nTimeout = kProbeTimeoutSeconds;
            // A success leaves the last error as it was: the 10049 that
            // counts is this entry's own, not one left by an earlier bind.
            SetLastSocketError(0);
            const bool created = probe->Create(0, SOCK_STREAM, FD_ALL_EVENTS, entry.c_str());
            works = created && ccSocket::GetLastError() != WSAEADDRNOTAVAIL
                    && probe->ConnectAndWait(address, static_cast<unsigned>(app_.Port)) && probe->IsConnected();
            probe->Close();
        } catch (const ccException&) {
            works = false; // this address cannot reach the server; the next one may
        }
        if (works) {
            found = entry;
            break;
        }
    }
    if (!found.empty() && found != app_.InternalAddressInUse) {
        Log(FormatResourceMessage(TextId::LocalAddressUnusable, app_.InternalAddressInUse, found));
        app_.InternalAddressInUse = found;
    }
}

void ExchangeDelivery::WalkQueue()
{
    Queue& queue = app_.m_queue;
    // The next position is taken before the current message is handled: a
    // message appended while the last one is handled waits for the next
    // connection, one appended earlier is reached in this one.
    auto next = queue.begin();
    while (next != queue.end()) {
        const auto current = next++;
        const cMessage& message = **current;
        // Outgoing relay mail is not for Exchange; finished mail and mail
        // marked for deletion (by a rule, the virus or the spam pass) is
        // never delivered.
        if (message.m_nKind != 0 || message.m_bSent || message.m_bDelete)
            continue;
        DeliverMessage(current);
    }
    Log(FormatResourceMessage(TextId::ExchangeTransferFinished));
    (void)socket_->SendLine("QUIT\r\n");
    socket_->Close();
}

void ExchangeDelivery::MoveInTransferToEnd()
{
    Queue& queue = app_.m_queue;
    Queue moved;
    for (auto it = queue.begin(); it != queue.end();) {
        const auto current = it++;
        if ((*current)->m_bInTransfer)
            moved.splice(moved.end(), queue, current);
    }
    queue.splice(queue.end(), moved);
}

void ExchangeDelivery::RemoveFinished()
{
    Queue& queue = app_.m_queue;
    for (auto it = queue.begin(); it != queue.end();) {
        if ((*it)->m_bSent || (*it)->m_bDelete) {
            (*it)->RemoveFile();
            it = queue.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace kavrin::delivery
