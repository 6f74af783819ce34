// The word-list rows, their labels and word-list files.
#include "configui/logic/WordLists.h"

#include "configui/logic/UiTexts.h"
#include "configui/pages/Prop_SpamIds.h"
#include "core/FormatText.h"
#include "core/archive/UniqueFd.h"
#include "core/codec/TextWords.h"
#include "core/textfile/CTextFileRead.h"
#include "core/textfile/CTextFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace kavrin::configui {

const std::array<WordListRow, kWordListRowCount>& WordListRows()
{
    static const std::array<WordListRow, kWordListRowCount> kRows = {{
        {false, &FilterLists::Sender, SpamId::WhiteSenderLabel, SpamId::WhiteSenderButton, "Absender [1000]"},
        {false, &FilterLists::Recipient, SpamId::WhiteRecipientLabel, SpamId::WhiteRecipientButton, "Empfänger [1000]"},
        {false, &FilterLists::Subject, SpamId::WhiteSubjectLabel, SpamId::WhiteSubjectButton,
         "Worte im Betreff [1000]"},
        {false, &FilterLists::Text, SpamId::WhiteTextLabel, SpamId::WhiteTextButton, "Worte im Mailtext [1000]"},
        {false, &FilterLists::Attachementname, SpamId::WhiteAttachmentLabel, SpamId::WhiteAttachmentButton,
         "Name einer Dateianlage [1000]"},
        {false, &FilterLists::Header, SpamId::WhiteHeaderLabel, SpamId::WhiteHeaderButton,
         "Worte im Mailheader [1000]"},
        {true, &FilterLists::Sender, SpamId::BlackSenderLabel, SpamId::BlackSenderButton, "Absender [1000]"},
        {true, &FilterLists::Recipient, SpamId::BlackRecipientLabel, SpamId::BlackRecipientButton, "Empfänger [1000]"},
        {true, &FilterLists::Subject, SpamId::BlackSubjectLabel, SpamId::BlackSubjectButton, "Worte im Betreff [1000]"},
        {true, &FilterLists::Text, SpamId::BlackTextLabel, SpamId::BlackTextButton, "Worte im Mailtext [1000]"},
        {true, &FilterLists::Attachementname, SpamId::BlackAttachmentLabel, SpamId::BlackAttachmentButton,
         "Name einer Dateianlage [1000]"},
        {true, &FilterLists::Header, SpamId::BlackHeaderLabel, SpamId::BlackHeaderButton, "Worte im Mailheader [1000]"},
    }};
    return kRows;
}

std::vector<std::string>& ListOfRow(const WordListRow& row, FilterLists& whitelist, FilterLists& blacklist)
{
    return (row.blacklist ? blacklist : whitelist).*row.list;
}

namespace {

std::string_view BeforeBracket(std::string_view label)
{
    const std::size_t bracket = label.find('[');
    return bracket == std::string_view::npos ? std::string_view() : label.substr(0, bracket);
}

std::string ErrnoText(int error) { return std::strerror(error); }

} // namespace

std::string CountedLabel(std::string_view label, std::size_t count)
{
    return std::string(BeforeBracket(label)) + "[" + std::to_string(count) + "]";
}

std::string WordListTitle(std::string_view label) { return TrimWhiteSpace(BeforeBracket(label)); }

namespace {

// Any C0 control but the tab (line ends are not part of a read line), or DEL.
bool HoldsControlCharacter(std::string_view line)
{
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t' && byte != '\r') || byte == 0x7f;
    });
}

} // namespace

WordListFile ReadWordListFile(const std::string& path, const std::atomic<bool>* stop)
{
    WordListFile result;
    // Opened here, not by the reader, which would read a missing file as
    // an empty one and so empty the list without a word. Without blocking,
    // and only a regular file is read: a pipe would hang the dialog until
    // a writer came, a device could feed it without end.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st{};
    const int error = !fd.IsOpen() ? errno : ::fstat(fd.Get(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
    if (error != 0 || !S_ISREG(st.st_mode)) {
        result.error = FormatText(texts::kFileUnreadable, path, error != 0 ? ErrnoText(error) : texts::kNotARegularFile);
        return result;
    }
    CTextFileRead file(fd.Get());
    std::string line;
    int lineNumber = 0;
    while (!(stop && stop->load(std::memory_order_relaxed)) && file.ReadLine(line)) {
        ++lineNumber;
        // A program or an image would fill the list with control
        // characters that no mail holds as a word: the whole file is refused.
        if (HoldsControlCharacter(line)) {
            result.entries.clear();
            result.error = FormatText(texts::kNotATextFile, path, lineNumber);
            return result;
        }
        std::string entry = TrimWhiteSpace(line);
        if (!entry.empty())
            result.entries.push_back(std::move(entry));
    }
    return result;
}

std::optional<std::string> WriteWordListFile(const std::string& path, const std::vector<std::string>& entries)
{
    CTextFileWrite file(path, TextEncoding::ANSI);
    for (const std::string& entry : entries) {
        file.WriteText(entry);
        file.PutLineBreak();
    }
    if (file.Close())
        return std::nullopt;
    return FormatText(texts::kFileNotWritten, path, file.ErrorText());
}

std::string WithTextExtension(const std::string& path)
{
    return std::filesystem::path(path).filename().has_extension() ? path : path + ".txt";
}

} // namespace kavrin::configui
