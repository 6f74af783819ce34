// The configuration switches that steer the parsing of a fetched mail
// (recipient headers, read-receipt and Sensitivity removal), copied into a
// new message before its first line arrives, and the account's delivery
// settings, copied in once its last line has arrived.
#pragma once

#include <string>

class cMessage;
class Kavrin_Configuration;
class POP3_IMAP_Properties;

namespace kavrin {

void CopyParsingSwitches(const Kavrin_Configuration& config, cMessage& message);

void CopyAccountSettings(const POP3_IMAP_Properties& account, cMessage& message);

// Makes every byte of a Message-ID text below 0x20 or above 0x7F a blank
// and removes white space at both ends, in place.
void CleanMessageId(std::string& messageId);

} // namespace kavrin
