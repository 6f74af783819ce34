/*
 * Plain field-by-field copies from the configuration and the account into a message, and an
 * in-place text cleaner; none of them keeps state between calls.
 */
#include "mail/fetch/MessageSwitches.h"

#include "core/config/Kavrin_Configuration.h"
#include "mail/message/cMessage.h"

namespace kavrin {

void CopyParsingSwitches(const Kavrin_Configuration& config, cMessage& message)
{
    message.m_bEnableReceivedFor = config.Enable_Receivedfor;
    message.m_bCheckDeliveredTo = config.Check_DELIVERED_TO;
    // Order matters: entry i sets switch kFirstHeaderSwitch + i, so Enable_Header5, at index 2,
    // sets kFirstHeaderSwitch + 2.
    const bool headers[] = {
        config.Enable_Header3,  config.Enable_Header4,  config.Enable_Header5,  config.Enable_Header6,
        config.Enable_Header7,  config.Enable_Header8,  config.Enable_Header9,  config.Enable_Header10,
        config.Enable_Header11, config.Enable_Header12, config.Enable_Header13, config.Enable_Header14,
        config.Enable_Header15, config.Enable_Header16, config.Enable_Header17, config.Enable_Header18,
        config.Enable_Header19, config.Enable_Header20, config.Enable_Header21, config.Enable_Header22,
        config.Enable_Header23, config.Enable_Header24, config.Enable_Header25, config.Enable_Header26,
        config.Enable_Header27,
    };
    // Guards the count (25 entries) but not the order: two swapped entries would still compile.
    static_assert(std::size(headers) == cMessage::kLastHeaderSwitch - cMessage::kFirstHeaderSwitch + 1);
    for (std::size_t i = 0; i < std::size(headers); ++i)
        message.m_bEnableHeader[cMessage::kFirstHeaderSwitch + i] = headers[i];
    message.m_bRemoveReadReceipts = config.RemoveReadReceiptRequests;
    message.m_bRemoveSensitivity = config.remove_sensitivity;
}

void CopyAccountSettings(const POP3_IMAP_Properties& account, cMessage& message)
{
    // Only the value 1 turns this on; any other counts as off.
    message.m_bDistribute = account.Distribute == 1;
    message.m_strForwardTo = account.Forward_all_to;
    message.m_bRerouteUnknown = account.Reroute_unknown;
    message.m_strRerouteTo = account.Reroute_unknown_to;
}

void CleanMessageId(std::string& text)
{
    for (char& c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and never exceed 0x7F.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7F)
            c = ' ';
    }
    // Nothing but white space, or an empty text, ends up empty.
    const auto first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    // The tail goes first, so that `first` still fits: "\t<a@b>\r\n" is cut at 6, then loses 1
    // byte in front.
    text.erase(text.find_last_not_of(" \t\r\n\v\f") + 1);
    text.erase(0, first);
}

} // namespace kavrin
