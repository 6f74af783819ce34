// The cycle's spam pass: the queue in memory, with lookups through our own
// DNS queries.
#include "mail/MailProcessor.h"

#include "mail/spam/DnsBlacklists.h"
#include "mail/spam/SpamPass.h"

void MailProcessor::RunSpamPass()
{
    kavrin::spam::DnsNameLookup lookup;
    kavrin::spam::RunSpamPass(Context(), lookup, m_wordLists);
}
