// The Exchange server's SMTP replies, as the delivery reads them: each
// reply with its continuation lines, its code, the tables that sort the
// refusals of a recipient and of the end of the data, and the text a
// reply leaves in a log line, which must stay one line.
#include "core/ccException.h"
#include "fuzz/support/ScriptedLines.h"
#include "mail/delivery/ReplyClassification.h"
#include "mail/delivery/SmtpReply.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    fuzz::ScriptedLines server(fuzz::Text(data, size));
    try {
        while (!server.AtEnd()) {
            const std::string reply = delivery::ReadSmtpReply(server);
            (void)delivery::ReplyCode(reply);
            (void)delivery::IsSenderRefusedReply(reply);
            (void)delivery::IsRefusalOfOneMail(reply);
            (void)delivery::ClassifyRecipientReply(reply);
            (void)delivery::ClassifyEndOfDataReply(reply);
            const std::string forLog = delivery::ReplyForLog(reply);
            if (forLog.find_first_of("\r\n") != std::string::npos)
                std::abort(); // a reply would become a second log line
        }
    } catch (const ccException&) {
        // The connection ended or the reply broke a bound: the delivery
        // gives up this connection.
    }
    return 0;
}
