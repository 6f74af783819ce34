// The connections of a delivery step: opening one (resolution, local
// address, greeting, HELO), walking the queue through it, and what follows
// every connection, failed or not.
#include "mail/delivery/ExchangeDelivery.h"

#include "core/ExceptionReason.h"
#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/config/Kavrin_Configuration.h"
#include "core/config/StoredPort.h"
#include "mail/delivery/DeliveryConstants.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"
#include "mail/delivery/SocketTuning.h"
#include "mail/state/MailState.h"
#include "mail/state/QueueOrder.h"
#include "net/BindRule.h"
#include "net/ccSocket.h"
#include "net/resolve/HostResolution.h"
#include "platform/pump/SocketEvents.h"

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

ExchangeDelivery::ExchangeDelivery(const MailContext& mail) : m_mail(mail) {}

ExchangeDelivery::~ExchangeDelivery() = default;

void ExchangeDelivery::Log(const std::string& text) const
{
    m_mail.log.WriteLog(text);
}

void ExchangeDelivery::Run()
{
    m_repeat = true;
    while (m_repeat && !m_mail.state.m_queue.empty() && m_connections < kMaxConnectionsPerCycle) {
        ++m_connections;
        m_repeat = false;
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
        m_mail.log.WriteEventWarningIfEnabled(text);
        if (m_socket)
            m_socket->Close();
        MoveInTransferToEnd(m_mail.state.m_queue);
    } catch (const std::exception& e) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error");
        Log(std::string("Unknown Error: ") + e.what());
    } catch (...) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error");
    }
    RemoveFinished();
    m_socket.reset();
}

std::unique_ptr<ccSocket> ExchangeDelivery::NewSocket(const std::string& localAddress, int timeoutSeconds,
                                                      bool* created) const
{
    auto socket = std::make_unique<ccSocket>();
    socket->m_pLog = m_mail.log.Sink();
    socket->m_nTimeout = timeoutSeconds;
    // A failed creation shows at the connect, which then fails with text 69.
    const bool made = socket->Create(0, SOCK_STREAM, FD_ALL_EVENTS, BindArgument(localAddress));
    if (made)
        SendCommandsAtOnce(*socket);
    if (created)
        *created = made;
    return socket;
}

void ExchangeDelivery::OpenConnection()
{
    if (m_mail.config.Server.empty())
        throw ccException(FormatResourceMessage(TextId::NoExchangeServerConfigured));
    if (const auto refusal = StoredPortRefusal(m_mail.config.Server, m_mail.config.Port))
        throw ccException(*refusal);
    std::string address;
    try {
        address = ResolveHost(m_mail.state.m_ipCache, m_mail.config.Server);
    } catch (...) {
        Log(FormatResourceMessage(TextId::ExchangeTransferFailed) + "Unknown Error during SMTP IP lookup");
        Log(CurrentExceptionReason());
        address = m_mail.config.Server;
    }
    Log(FormatResourceMessage(TextId::ExchangeTransferStarting, m_mail.config.Server, address));

    const std::string& rule = m_mail.config.Internal_source_IP;
    bool created = false;
    m_socket = NewSocket(SmtpBindAddress(m_mail.config, m_mail.state.m_addresses), kReplyTimeoutSeconds, &created);
    // An address in use that the machine no longer holds cannot even be
    // bound; in automatic mode that is what the search for another local
    // address is for, so it does not fail the connection yet.
    if (created || rule != "Automatic")
        (void)m_socket->OpenConnection(address, static_cast<unsigned>(m_mail.config.Port));

    if (!m_socket->IsConnected() && rule == "Automatic") {
        TryOtherLocalAddresses(address);
        m_socket->Close();
        m_socket.reset();
        m_socket = NewSocket(m_mail.state.m_addresses.Internal(m_mail.config), kReplyTimeoutSeconds);
        (void)m_socket->OpenConnection(address, static_cast<unsigned>(m_mail.config.Port));
    }
    if (!m_socket->IsConnected())
        throw ccException(UnreachableText(m_mail.config.Port));

    const std::string greeting = ReadSmtpReply(*m_socket);
    if (ReplyCode(greeting) != 220)
        throw ccException(FormatResourceMessage(TextId::ExchangeNotAnswering, ReplyForLog(greeting)));
    const std::string helo = Command(std::string("HELO ") + kHeloDomain + "\r\n");
    if (ReplyCode(helo) != 250)
        throw ccException(FormatResourceMessage(TextId::ExchangeHeloRejected, ReplyForLog(helo)));
}

void ExchangeDelivery::TryOtherLocalAddresses(const std::string& address)
{
    LocalAddressesInUse& inUse = m_mail.state.m_addresses;
    std::string found = FindWorkingLocalAddress(inUse.Choices(m_mail.config), inUse.Internal(m_mail.config), address,
                                                static_cast<unsigned>(m_mail.config.Port), kProbeTimeoutSeconds,
                                                m_mail.log);
    if (!found.empty())
        inUse.UseInternal(std::move(found));
}

void ExchangeDelivery::WalkQueue()
{
    Queue& queue = m_mail.state.m_queue;
    // The next position is taken before the current message is handled: a
    // message appended while the last one is handled waits for the next
    // connection, one appended earlier is reached in this one.
    auto next = queue.begin();
    while (next != queue.end()) {
        const auto current = next++;
        const cMessage& message = **current;
        // Outgoing relay mail is not for Exchange; finished mail and mail
        // marked for deletion (by a rule, the virus or the spam pass) is
        // never delivered, nor is mail a pass held back for this cycle.
        if (message.m_nKind != 0 || message.m_bSent || message.m_bDelete || message.m_bHeldBack)
            continue;
        m_finishRecorded = false;
        DeliverMessage(current);
        // Done with as soon as its last recipient has it (or it was dropped
        // or moved aside), not when the connection ends.
        if ((*current)->m_bSent || (*current)->m_bDelete)
            Finish(current);
    }
    Log(FormatResourceMessage(TextId::ExchangeTransferFinished));
    (void)m_socket->TransmitLine("QUIT\r\n");
    m_socket->Close();
}

void ExchangeDelivery::Finish(Queue::iterator position)
{
    cMessage& message = **position;
    if (!m_finishRecorded)
        (void)m_mail.state.RecordDelivery(message, true, m_mail.log);
    message.RemoveFile();
    m_mail.state.m_queue.erase(position);
}

void ExchangeDelivery::RemoveFinished()
{
    // What a failed connection left (its mail in flight), and mail the
    // passes marked for deletion: on record as done before the files go.
    m_mail.state.SyncSentList(m_mail.log);
    Queue& queue = m_mail.state.m_queue;
    std::vector<const cMessage*> finished;
    for (const auto& message : queue)
        if (message->m_bSent || message->m_bDelete)
            finished.push_back(message.get());
    if (finished.empty())
        return;
    (void)m_mail.state.RecordDeliveries(finished, true, m_mail.log);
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
