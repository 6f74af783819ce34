// The refusal tables, fed with replies as Exchange servers and the filters in
// front of them send them.
#include "mail/delivery/ReplyClassification.h"

#include <gtest/gtest.h>

#include <string>

using namespace kavrin::delivery;

namespace {

struct RecipientCase {
    const char* reply;
    RecipientReply expected;
};

TEST(ReplyClassificationTest, RecipientRepliesFollowTheTableInOrder)
{
    const RecipientCase cases[] = {
        {"550 5.1.1 User unknown\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1.1 <nobody@firma.de>... User unknown\r\n", RecipientReply::UnknownRecipient},
        {"550 5.7.1 Requested action not taken: mailbox not available\r\n", RecipientReply::UnknownRecipient},
        {"501 5.5.4 Invalid Address\r\n", RecipientReply::UnknownRecipient},
        {"550 Invalid recipient/sender mailing address\r\n", RecipientReply::UnknownRecipient},
        {"550 5.7.1 Unable to relay for fremd@anders.de\r\n", RecipientReply::UnknownRecipient},
        {"550 No such user here\r\n", RecipientReply::UnknownRecipient},
        {"550 5.5.0 <x@firma.de>: no such recipient\r\n", RecipientReply::UnknownRecipient},
        {"553 5.1.8 <spam@schlecht.example> Domain of sender address does not exist\r\n",
         RecipientReply::SenderDomainRefused},
        {"250 2.1.5 x@firma.de \r\n", RecipientReply::Accepted},
        {"250\r\n", RecipientReply::Accepted},
        // "Starts with" rows do not match inside the text, "contains" rows do.
        {" 550 5.1.1 leading blank\r\n", RecipientReply::Failure},
        {"451 4.7.1 Try again later\r\n", RecipientReply::RefusedForNow},
        {"503 5.5.2 Need mail command\r\n", RecipientReply::Failure},
        // Case matters (seen behind a transient code, which no row covers).
        {"451 4.3.0 550 5.7.1 unable to relay for x@y.de\r\n", RecipientReply::RefusedForNow},
        {"451 4.3.0 550 5.7.1 Unable to relay for x@y.de\r\n", RecipientReply::UnknownRecipient},
        {"451 4.3.0 550 NO SUCH USER\r\n", RecipientReply::RefusedForNow},
        {"451 4.3.0 550 No such user\r\n", RecipientReply::UnknownRecipient},
        // The first matching row wins: an unknown-recipient row before 553.
        {"553 5.1.8 No such user 550\r\n", RecipientReply::UnknownRecipient},
        // Code 250 only when nothing else matched.
        {"250 but 550 No such user\r\n", RecipientReply::UnknownRecipient},
        // A multi-line reply is seen whole.
        {"550-5.7.1 Unable to relay for a@b.de\r\n550 5.7.1 see policy\r\n", RecipientReply::UnknownRecipient},
        {"550-5.1.1 The account does not exist\r\n550-5.1.1 please check\r\n550 5.1.1 help\r\n",
         RecipientReply::UnknownRecipient},
        {"250-2.1.5 OK\r\n250 2.1.5 really\r\n", RecipientReply::Accepted},
        {"", RecipientReply::Failure},
        // Permanent refusals named by their enhanced status code alone.
        {"554 5.1.1 Mailbox does not exist\r\n", RecipientReply::UnknownRecipient},
        {"501 5.1.3 Bad recipient address syntax\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1.6 Recipient no longer on server\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1.10 RESOLVER.ADR.RecipientNotFound; not found\r\n", RecipientReply::UnknownRecipient},
        {"550-5.1.1 first\r\n550 5.1.1 last\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1.8 Access denied, bad sender domain\r\n", RecipientReply::SenderDomainRefused},
        // Temporary: no class, whatever the enhanced code says.
        {"450 4.1.1 Mailbox busy\r\n", RecipientReply::RefusedForNow},
        {"451 5.1.1 odd but transient\r\n", RecipientReply::RefusedForNow},
        // The sender's domain only by its exact enhanced code.
        {"550 5.1.80 x\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1.8x\r\n", RecipientReply::UnknownRecipient},
        {"550 5.1 x\r\n", RecipientReply::UnknownRecipient},
        // A refusal in words no row knows is the address's when it is about
        // the address: an enhanced status 5.1.x or 5.2.x, or none and 550,
        // 551 or 553 (the stock texts of common servers, a bare code).
        {"550 Unrouteable address\r\n", RecipientReply::UnknownRecipient},
        {"550 Invalid recipient: <weg@firma.test>\r\n", RecipientReply::UnknownRecipient},
        {"550-Unrouteable\r\n550 address\r\n", RecipientReply::UnknownRecipient},
        {"550\r\n", RecipientReply::UnknownRecipient},
        {"550", RecipientReply::UnknownRecipient},
        {"550 5.1.2 Host unknown\r\n", RecipientReply::UnknownRecipient},
        {"551 User not local; please try <x@anders.de>\r\n", RecipientReply::UnknownRecipient},
        {"552 5.2.2 Mailbox full\r\n", RecipientReply::UnknownRecipient},
        {"553 sorry, that domain isn't in my list of allowed rcpthosts\r\n", RecipientReply::UnknownRecipient},
        {"553 5.1.3 <x@>: Recipient address rejected: bad syntax\r\n", RecipientReply::UnknownRecipient},
        // The server's recipient limit: 452 (older servers 552), or the
        // enhanced status 5.5.3 whatever the code.
        {"452 4.5.3 Too many recipients\r\n", RecipientReply::TooManyRecipients},
        {"452 Too many recipients received this hour\r\n", RecipientReply::TooManyRecipients},
        {"552 Too many recipients\r\n", RecipientReply::TooManyRecipients},
        {"552 5.5.3 Too many recipients\r\n", RecipientReply::TooManyRecipients},
        {"550 5.5.3 Too many recipients\r\n", RecipientReply::TooManyRecipients},
        {"452-4.5.3 Too many\r\n452 4.5.3 recipients\r\n", RecipientReply::TooManyRecipients},
        // A refusal of the client, the sender, a policy or the command says
        // nothing about the address: it would refuse every recipient.
        {"550 5.7.1 Recipient not authorized\r\n", RecipientReply::Failure},
        {"554 5.7.1 <unknown[10.0.0.5]>: Client host rejected: Access denied\r\n", RecipientReply::Failure},
        {"550 5.7.1 <a@b.de>: Sender address rejected: Access denied\r\n", RecipientReply::Failure},
        {"554 5.7.1 Service unavailable; Client host [10.0.0.5] blocked using zen.spamhaus.org\r\n",
         RecipientReply::Failure},
        {"550 5.7.1 Client does not have permissions to send as this sender\r\n", RecipientReply::Failure},
        {"554 5.7.1 <x@anders.de>: Relay access denied\r\n", RecipientReply::Failure},
        {"550 5.3.0 Local configuration error\r\n", RecipientReply::Failure},
        {"550 5.4.1 Recipient address rejected: Access denied\r\n", RecipientReply::Failure},
        {"552 5.3.4 Message size exceeds fixed limit\r\n", RecipientReply::Failure},
        {"554 Transaction failed\r\n", RecipientReply::Failure},
        {"554\r\n", RecipientReply::Failure},
        // A mismatched enhanced status is no enhanced status.
        {"550 4.7.1 odd\r\n", RecipientReply::UnknownRecipient},
        {"554 4.1.1 odd\r\n", RecipientReply::Failure},
        {"500 5.5.2 Syntax error, command unrecognized\r\n", RecipientReply::Failure},
        {"502 5.5.1 Command not implemented\r\n", RecipientReply::Failure},
        {"503 5.5.1 Bad sequence of commands\r\n", RecipientReply::Failure},
        {"504 5.5.4 Command parameter not implemented\r\n", RecipientReply::Failure},
        {"530 5.7.0 Authentication required\r\n", RecipientReply::Failure},
        {"5500 x\r\n", RecipientReply::Failure},
        {"550-never ends\r\n", RecipientReply::Failure},
        {"421 4.3.2 Service shutting down\r\n", RecipientReply::Failure},
        // A 4yz about the one recipient: it waits, the others have the mail.
        {"452 4.3.1 Insufficient system storage\r\n", RecipientReply::RefusedForNow},
        {"452 4.2.2 <a@b>: Recipient address rejected: Mailbox full\r\n", RecipientReply::RefusedForNow},
        {"452 4.2.2 Mailbox full\r\n", RecipientReply::RefusedForNow},
        {"450 4.2.0 <a@b>: Recipient address rejected: Greylisted, see http://x\r\n", RecipientReply::RefusedForNow},
        {"451 Greylisted, please try again later\r\n", RecipientReply::RefusedForNow},
        {"451 4.5.3 Too many recipients\r\n", RecipientReply::TooManyRecipients},
        {"452 4.1.1 odd\r\n", RecipientReply::RefusedForNow},
        {"450 4.2.2 Mailbox full\r\n", RecipientReply::RefusedForNow},
        {"250 2.5.3 odd but accepted\r\n", RecipientReply::Accepted},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyRecipientReply(c.reply), c.expected) << c.reply;
}

struct EndCase {
    const char* reply;
    EndOfDataReply expected;
};

TEST(ReplyClassificationTest, EndOfDataRepliesFollowTheTableInOrder)
{
    const EndCase cases[] = {
        {"552 4.3.1 Message size exceeds fixed maximum message size\r\n", EndOfDataReply::TooLarge},
        {"552 4.3.1x\r\n", EndOfDataReply::TooLarge},
        {"552 Message size exceeds maximum permitted\r\n", EndOfDataReply::TooLarge},
        {"550 5.7.1 Mail to big for this server\r\n", EndOfDataReply::TooLarge},
        {"550 5.7.1 Mail too big\r\n", EndOfDataReply::TooLarge},
        {"550 5.7.1 Your IP 192.0.2.7 has been blocked by the administrator\r\n", EndOfDataReply::Blocked},
        {"550 5.7.1 Blocked by SpamAssassin\r\n", EndOfDataReply::Blocked},
        {"550 5.7.1 Rejected - listed at zen.spamhaus.org\r\n", EndOfDataReply::Blocked},
        {"550 5.7.1 Sender ID (PRA) Not Permitted\r\n", EndOfDataReply::Blocked},
        {"550 Your message was not delivered for policy reasons\r\n", EndOfDataReply::Blocked},
        {"550 5.7.1 Rejected - message has spam signature\r\n", EndOfDataReply::Blocked},
        {"421 4.1.0 Dropping connection due to an error on this server\r\n", EndOfDataReply::Blocked},
        {"554 5.7.1 Message cannot be accepted, content filter rejection\r\n", EndOfDataReply::Blocked},
        {"550 5.7.1 Requested action not taken: message refused\r\n", EndOfDataReply::RefusedContent},
        {"550 5.7.1 message/partial not accepted\r\n", EndOfDataReply::RefusedContent},
        {"250 2.6.0 <abc@host> Queued mail for delivery\r\n", EndOfDataReply::Other},
        {"554 5.1.0 Sender denied\r\n", EndOfDataReply::Other},
        {"554-5.1.0 Sender denied\r\n554 5.1.0 by policy\r\n", EndOfDataReply::Other},
        {"451 4.3.0 Temporary failure\r\n", EndOfDataReply::Other},
        // Each half of a two-part row alone does not match: what is left
        // is a permanent refusal in words no row knows.
        {"550 5.7.2 has been blocked by\r\n", EndOfDataReply::RefusedOtherwise},
        {"550 5.7.1 Sender ID missing\r\n", EndOfDataReply::RefusedOtherwise},
        {"554 5.7.0 Message cannot be accepted\r\n", EndOfDataReply::RefusedOtherwise},
        // Any other permanent refusal, with or without an enhanced status,
        // is the mail's; a transient one or one that is no reply is not.
        {"550 Administrative prohibition\r\n", EndOfDataReply::RefusedOtherwise},
        {"550 5.7.1 message content rejected\r\n", EndOfDataReply::RefusedOtherwise},
        {"554 5.6.0 Content conversion not allowed\r\n", EndOfDataReply::RefusedOtherwise},
        {"554 Transaction failed\r\n", EndOfDataReply::RefusedOtherwise},
        {"500\r\n", EndOfDataReply::RefusedOtherwise},
        {"550-first\r\n550 last\r\n", EndOfDataReply::RefusedOtherwise},
        {"421 4.3.2 Service shutting down\r\n", EndOfDataReply::Other},
        {"450 4.7.1 Greylisted\r\n", EndOfDataReply::Other},
        {"5500 x\r\n", EndOfDataReply::Other},
        {" 550 leading blank\r\n", EndOfDataReply::Other},
        {"550-never ends\r\n", EndOfDataReply::Other},
        // Size before blocking.
        {"552 4.3.1 has been blocked by 550 5.7.1\r\n", EndOfDataReply::TooLarge},
        // Blocking before content.
        {"550 5.7.1 Blocked by policy: message refused\r\n", EndOfDataReply::Blocked},
        {"552-4.3.1 Message size exceeds\r\n552 4.3.1 fixed maximum\r\n", EndOfDataReply::TooLarge},
        {"", EndOfDataReply::Other},
        // Exchange's own size refusals, named by their enhanced status code.
        {"552 5.3.4 Message size exceeds fixed maximum message size\r\n", EndOfDataReply::TooLarge},
        {"554 5.3.4 Message too big for system\r\n", EndOfDataReply::TooLarge},
        {"552 5.2.3 Message length exceeds administrative limit\r\n", EndOfDataReply::TooLarge},
        {"552-5.3.4 Message size exceeds\r\n552 5.3.4 fixed maximum\r\n", EndOfDataReply::TooLarge},
        {"452 4.3.4 Try a smaller one later\r\n", EndOfDataReply::Other},
        {"552 5.3.40 x\r\n", EndOfDataReply::RefusedOtherwise},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyEndOfDataReply(c.reply), c.expected) << c.reply;
}

TEST(ReplyClassificationTest, CodesAreReadLikeAtoi)
{
    EXPECT_EQ(ReplyCode("250 2.0.0 OK\r\n"), 250);
    EXPECT_EQ(ReplyCode("  354 go ahead\r\n"), 354);
    EXPECT_EQ(ReplyCode("250-first line\r\n250 last\r\n"), 250);
    EXPECT_EQ(ReplyCode("+220"), 220);
    EXPECT_EQ(ReplyCode("-5"), -5);
    EXPECT_EQ(ReplyCode("abc"), 0);
    EXPECT_EQ(ReplyCode(""), 0);
    EXPECT_EQ(ReplyCode("99999999999999999999"), 2147483647);

    EXPECT_TRUE(IsContinuationLine("250-SIZE 1000\r\n"));
    EXPECT_FALSE(IsContinuationLine("250 OK\r\n"));
    EXPECT_FALSE(IsContinuationLine("25-x"));
    EXPECT_FALSE(IsContinuationLine("-250"));

    EXPECT_TRUE(IsSenderRefusedReply("554 5.1.0 Sender denied\r\n"));
    EXPECT_FALSE(IsSenderRefusedReply("554 5.1.1 x\r\n"));
    EXPECT_FALSE(IsSenderRefusedReply(" 554 5.1.0\r\n"));
    EXPECT_TRUE(IsSenderRefusedReply("554-5.1.0 Sender denied\r\n554 5.1.0 by policy\r\n"));
}

} // namespace
