// mailstats.csv: one row per recipient of every delivered message.
#include "mail/state/MailState.h"

#include "core/FormatText.h"
#include "core/ccException.h"
#include "core/datefile/CsvText.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <ctime>
#include <sstream>

namespace kavrin {

namespace {

constexpr const char* kStatsFileName = "mailstats.csv";

// "%c" of the C locale, whatever the process's locale says.
std::string LocalTimeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[128] = {};
    static const locale_t cLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (cLocale)
        strftime_l(buffer, sizeof buffer, "%c", &tm, cLocale);
    else
        std::strftime(buffer, sizeof buffer, "%c", &tm);
    return buffer;
}

std::string QuotesToApostrophes(std::string text)
{
    for (char& c : text)
        if (c == '"')
            c = '\'';
    return text;
}

} // namespace

void MailState::AppendMailStats(cMessage& message, const std::string& recipient)
{
    // One open, one look at the size and one write per row.
    const UniqueFd file(::open(kStatsFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!file)
        return;
    struct stat st {};
    std::ostringstream bytes;
    if (::fstat(file.Get(), &st) == 0 && st.st_size == 0)
        WriteCsvText(bytes, "\"time and date\";\"from\";\"to\";\"size\";\"subject\";\"virus\"\r\n");
    // Composed, never cut: a long subject must not take the row's end away.
    const std::string row = FormatComposed("\"%s\";\"%s\";\"%s\";%d;\"%s\";\"%s\"\r\n", LocalTimeText(),
                                           QuotesToApostrophes(message.m_strFrom), QuotesToApostrophes(recipient),
                                           message.GetSize(), QuotesToApostrophes(message.m_strSubject),
                                           message.m_strVirusName);
    WriteCsvText(bytes, row);
    if (!TryWriteAll(file.Get(), bytes.str()))
        throw ccException(std::string(kStatsFileName) + ": writing a row failed");
}

} // namespace kavrin
