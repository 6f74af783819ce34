// mailstats.csv: one row per recipient of every delivered message.
#include "mail/state/MailState.h"

#include "core/FormatText.h"
#include "core/ccException.h"
#include "core/datefile/CsvText.h"
#include "core/datefile/FileHelpers.h"

#include <clocale>
#include <ctime>
#include <fstream>
#include <locale.h>

namespace kavrin {

namespace {

constexpr const char* kFileName = "mailstats.csv";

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
    if (!FileExists(kFileName))
        std::ofstream(kFileName, std::ios::binary | std::ios::app);
    std::fstream file(kFileName, std::ios::in | std::ios::out | std::ios::binary);
    if (!file)
        return;
    file.seekg(0, std::ios::end);
    if (file.tellg() == std::streampos(0)) {
        WriteCsvText(file, "\"time and date\";\"from\";\"to\";\"size\";\"subject\";\"virus\"\r\n");
        if (!file.flush())
            throw ccException(std::string(kFileName) + ": writing the header failed");
    }
    file.seekp(0, std::ios::end);
    // Composed, never cut: a long subject must not take the row's end away.
    const std::string row = FormatComposed("\"%s\";\"%s\";\"%s\";%d;\"%s\";\"%s\"\r\n", LocalTimeText(),
                                           QuotesToApostrophes(message.m_strFrom), QuotesToApostrophes(recipient),
                                           message.GetSize(), QuotesToApostrophes(message.m_strSubject),
                                           message.m_strVirusName);
    WriteCsvText(file, row);
    if (!file.flush())
        throw ccException(std::string(kFileName) + ": writing a row failed");
}

} // namespace kavrin
