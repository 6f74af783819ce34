// The delivery step of the mail cycle.
#include "mail/MailProcessor.h"

#include "mail/delivery/ExchangeDelivery.h"

void MailProcessor::SendToExchange()
{
    if (m_state.m_queue.empty())
        return;
    kavrin::delivery::ExchangeDelivery(Context()).Run();
}
