// ccException: the one exception type of protocol, socket and file code.
// It carries a finished, human-readable text; the handler that catches it
// logs a string-table text with this reason appended and gives up that
// session, message or file. Thrown and caught by value.
#pragma once

#include <string>

class ccException {
public:
    ccException() : Reason("no reason given") {}
    explicit ccException(std::string reason) : Reason(std::move(reason)) {}
    explicit ccException(const char* reason) : Reason(reason ? reason : "") {}

    std::string GetReason() const { return Reason; }

    std::string Reason;
};
