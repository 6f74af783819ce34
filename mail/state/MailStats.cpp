// mailstats.csv: one row per recipient of every delivered message.
#include "mail/state/MailState.h"

#include "core/FormatResourceMessage.h"
#include "core/ccException.h"
#include "core/datefile/CsvText.h"
#include "core/archive/FileIo.h"
#include "core/archive/UniqueFd.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>
#include <ctime>
#include <string>
#include <string_view>

namespace kavrin {

namespace {

constexpr const char* kStatsFileName = "mailstats.csv";
// The fields' separator ";" as the file stores it.
constexpr char kSeparator = CsvChar(';');

// "%c" of the C locale, whatever the process's locale says. A cycle writes
// many rows a second: the clock is turned into text once a second.
const std::string& LocalTimeText()
{
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now == second)
        return text;
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[128] = {};
    static const locale_t cLocale = newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    if (cLocale)
        strftime_l(buffer, sizeof buffer, "%c", &tm, cLocale);
    else
        std::strftime(buffer, sizeof buffer, "%c", &tm);
    text = buffer;
    second = now;
    return text;
}

// The byte the file gets for each byte of a field: CsvChar's, and with
// `quotesToApostrophes` an apostrophe for a quote. A look-up per byte.
using FieldBytes = std::array<char, 256>;
constexpr FieldBytes MakeFieldBytes(bool quotesToApostrophes)
{
    FieldBytes bytes{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = static_cast<char>(i);
        bytes[i] = CsvChar(quotesToApostrophes && c == '"' ? '\'' : c);
    }
    return bytes;
}
constexpr FieldBytes kFieldBytes = MakeFieldBytes(false);
constexpr FieldBytes kAddressOrSubjectBytes = MakeFieldBytes(true);

// A quoted field as the file gets it; in the address and subject fields a
// quote becomes an apostrophe, so that no field's text can end it.
void AppendQuotedField(std::string& row, std::string_view text, bool quotesToApostrophes)
{
    const FieldBytes& bytes = quotesToApostrophes ? kAddressOrSubjectBytes : kFieldBytes;
    row += '"';
    const std::size_t at = row.size();
    row.resize(at + text.size());
    char* to = row.data() + at;
    for (const char c : text)
        *to++ = bytes[static_cast<unsigned char>(c)];
    row += '"';
}

} // namespace

void MailState::AppendMailStats(cMessage& message, const std::string& recipient)
{
    // One open, one look at the size and one write per row.
    const UniqueFd file(::open(kStatsFileName, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (!file)
        return;
    struct stat st {};
    std::string bytes;
    if (::fstat(file.Get(), &st) == 0 && st.st_size == 0)
        AppendCsvText(bytes, "\"time and date\";\"from\";\"to\";\"size\";\"subject\";\"virus\"\r\n");
    const std::int64_t size = message.GetSize();
    const std::string& time = LocalTimeText();
    // The row's room at once: its fields, their quotes and separators.
    bytes.reserve(bytes.size() + time.size() + message.m_strFrom.size() + recipient.size() + message.m_strSubject.size()
                  + message.m_strVirusName.size() + 48);
    // Written whole, never cut: a long subject must not take the row's end
    // away.
    AppendQuotedField(bytes, time, false);
    bytes += kSeparator;
    AppendQuotedField(bytes, message.m_strFrom, true);
    bytes += kSeparator;
    AppendQuotedField(bytes, recipient, true);
    bytes += kSeparator;
    bytes += std::to_string(size);
    bytes += kSeparator;
    AppendQuotedField(bytes, message.m_strSubject, true);
    bytes += kSeparator;
    AppendQuotedField(bytes, message.m_strVirusName, false);
    bytes += "\r\n";
    if (!TryWriteAll(file.Get(), bytes))
        throw ccException(FormatResourceMessage(TextId::StatsRowNotWritten, kStatsFileName));
}

} // namespace kavrin
