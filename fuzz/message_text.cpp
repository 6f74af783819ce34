// A received mail's text on its way into a message file: the lines as a
// mailbox session's socket hands them out (pieces of long lines, lines cut
// at CR LF only, NUL bytes kept) through the receiver with its first-line
// fix-up into cMessage::AddText, and the same text given to AddText as a
// whole in three parts. The header parser sees every line; the file must
// then hold stored form: every line ended by CR LF, no CR or LF inside a
// line, and a leading dot doubled, so no line of it is "." alone.
#include "core/ccException.h"
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"
#include "mail/fetch/MessageReceiver.h"
#include "mail/message/cMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

void CheckStoredForm(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos || text.compare(end, 2, "\r\n") != 0)
            std::abort(); // a line without CR LF, or a bare CR or LF inside one
        if (text[start] == '.' && (end - start < 2 || text[start + 1] != '.'))
            std::abort(); // a leading dot not doubled
        start = end + 2;
    }
}

void Inspect(cMessage& message)
{
    CheckStoredForm(message.GetFileName());
    (void)message.HeaderContains("subject");
    (void)message.BodyContains("kavrin");
    (void)message.BodyAsRead(50000);
    message.ForEachHeaderField([](std::string_view) { return true; });
    (void)message.SubjectAsWritten();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    fuzz::FuzzFolder::Enter();
    const std::string_view text = fuzz::Text(data, size);
    try {
        cMessage message;
        message.BeginReceiving();
        MessageReceiver receiver(message);
        std::deque<std::string> lines;
        std::string rest;
        fuzz::CutInChunks(text, lines, rest, true, LineEnds::CrLfOnly);
        for (const std::string& line : lines) {
            receiver.Received(line, static_cast<std::int64_t>(line.size()));
            receiver.Store(line);
        }
        receiver.Store(rest);
        receiver.Complete();
        message.CompleteReceiving();
        Inspect(message);
        message.RemoveFile();

        cMessage whole;
        const std::size_t third = text.size() / 3;
        whole.AddText(text.substr(0, third));
        whole.AddText(text.substr(third, third));
        whole.AddText(text.substr(2 * third));
        whole.FlushLines();
        Inspect(whole);
        whole.RemoveFile();
    } catch (const ccException&) {
        // A file that could not be written; none is expected here.
        std::abort();
    }
    fuzz::FuzzFolder::Clear();
    return 0;
}
