// MessageReceiver: takes the content lines of one mail as a mailbox
// dialogue reads them and feeds them into a new cMessage (which stores them
// in SMTP transmission form). It applies the first-line fix-up and keeps
// what a failure text reports: the octets received for the message and the
// last line as the server sent it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class cMessage;

namespace kavrin {

class MessageReceiver {
public:
    explicit MessageReceiver(cMessage& message) : message_(message) {}

    // Notes one line as received (for the failure text) and its octets; an
    // empty read (the connection closed) is passed over.
    void Received(std::string_view rawLine, int64_t octets);

    // Stores one line of the mail's content, with its line end (a POP3 line
    // with its transparency dot already taken off). A line that cannot be
    // written fails the session (SessionFailure).
    void Store(std::string_view content);

    // A mail of no lines at all: it gets an empty file, so that it is a
    // message like any other for the rules and the delivery.
    void CompleteEmpty();

    int64_t Octets() const { return octets_; }
    const std::string& LastLine() const { return lastLine_; }
    bool Empty() const { return first_; }

private:
    void StoreLine(std::string_view content);

    cMessage& message_;
    bool first_ = true;
    int64_t octets_ = 0;
    std::string lastLine_;
};

} // namespace kavrin
