#include "mail/message/MessageNumbering.h"

#include "core/FormatText.h"
#include "mail/message/MessageCounterStore.h"
#include "mail/message/MessageLocks.h"
#include "platform/registry/RegistryTransaction.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>

namespace kavrin {

namespace {

// Stored years beyond this are taken as damaged (and count as 1 Jan 2000).
constexpr int kLastPlausibleYear = 9999;
// A folder full of numbered files cannot keep the numbering looking forever.
constexpr int kMaxSkippedNames = 1000000;

// The registry holds the last number of a reserved block, not the last
// number handed out: it is written once per block, and a restart after a
// crash goes on after the block, so no name is ever handed out twice.
constexpr int32_t kReservedBlock = 100;

struct Counter {
    int32_t number = 0;
    time_t date = 0;
    bool registryRead = false;
    // The numbers reservedFrom..reservedTo may be handed out unwritten.
    bool reserved = false;
    int32_t reservedFrom = 0;
    int32_t reservedTo = 0;
};

Counter& TheCounter()
{
    static Counter counter;
    return counter;
}

// As the C library's atoi reads, without its undefined overflow.
int ParseDecimal(const std::string& text)
{
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v > INT_MAX)
        return INT_MAX;
    if (v < INT_MIN)
        return INT_MIN;
    return static_cast<int>(v);
}

void ReadRegistryOnce(Counter& c)
{
    if (c.registryRead)
        return;
    c.number = ParseDecimal(ReadMessageCounterValue("Global_Message_Num"));
    int day = ParseDecimal(ReadMessageCounterValue("Day"));
    int month = ParseDecimal(ReadMessageCounterValue("Month"));
    int year = ParseDecimal(ReadMessageCounterValue("Year"));
    if (year < 2000 || year > kLastPlausibleYear) {
        year = 2000;
        month = 1;
        day = 1;
    }
    if (month < 1 || month > 12)
        month = 1;
    if (day < 1 || day > 31)
        day = 1;

    std::tm stored{};
    stored.tm_year = year - 1900;
    stored.tm_mon = month - 1;
    stored.tm_mday = day;
    stored.tm_isdst = -1;
    c.date = std::mktime(&stored);

    const time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    if (today.tm_mday != day || today.tm_mon + 1 != month || today.tm_year + 1900 != year) {
        c.number = 0;
        c.date = now;
    }
    WriteMessageCounterValue("Day", std::to_string(today.tm_mday));
    WriteMessageCounterValue("Month", std::to_string(today.tm_mon + 1));
    WriteMessageCounterValue("Year", std::to_string(today.tm_year + 1900));
    c.registryRead = true;
}

std::string FormatNumber(const Counter& c)
{
    std::tm date{};
    localtime_r(&c.date, &date);
    return FormatComposed("%0.4d%0.2d%0.2d%0.8d", date.tm_year + 1900, date.tm_mon + 1, date.tm_mday, c.number);
}

bool FileExists(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

void Advance(Counter& c)
{
    c.number = (c.number == INT32_MAX) ? 0 : c.number + 1;
}

} // namespace

std::string TakeMessageNumber(bool skipExistingFiles)
{
    std::lock_guard<std::recursive_mutex> lock(MessageNumberLock());
    Counter& c = TheCounter();
    // The counter's registry reads and writes of one call reach the file as
    // one batch with one sync; most calls touch the registry not at all.
    std::optional<RegistryTransaction> batch;
    if (!c.registryRead)
        batch.emplace();
    ReadRegistryOnce(c);
    Advance(c);
    std::string number = FormatNumber(c);
    for (int skipped = 0; skipExistingFiles && skipped < kMaxSkippedNames && FileExists(number + ".msg");
         ++skipped) {
        Advance(c);
        number = FormatNumber(c);
    }
    if (!c.reserved || c.number < c.reservedFrom || c.number > c.reservedTo) {
        if (!batch)
            batch.emplace();
        c.reservedFrom = c.number;
        c.reservedTo = c.number > INT32_MAX - (kReservedBlock - 1) ? INT32_MAX : c.number + (kReservedBlock - 1);
        WriteMessageCounterValue("Global_Message_Num", std::to_string(c.reservedTo));
        c.reserved = true;
    }
    if (batch)
        (void)batch->Commit(); // a registry that cannot be written was reported by the registry layer
    return number;
}

void ResetMessageNumbering()
{
    std::lock_guard<std::recursive_mutex> lock(MessageNumberLock());
    TheCounter() = Counter{};
}

} // namespace kavrin

std::string NextMessageNumber()
{
    return kavrin::TakeMessageNumber(false);
}
