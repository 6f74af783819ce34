#include "mail/message/MessageNumbering.h"

#include "core/FormatResourceMessage.h"
#include "core/FormatText.h"
#include "core/registry/RegistryWriteFailure.h"
#include "mail/message/MessageCounterStore.h"
#include "mail/message/MessageLocks.h"
#include "mail/message/MessageLog.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryTransaction.h"

#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace kavrin {

namespace {

// Stored years beyond this are taken as damaged (and count as 1 Jan 2000).
constexpr int kLastPlausibleYear = 9999;
// A folder full of numbered files cannot keep the numbering looking forever.
constexpr int kMaxSkippedNames = 1000000;

// The registry holds the last number of a reserved block, not the last
// number handed out: it is written once per block, and a restart after a
// crash goes on after the block, so no name is ever handed out twice. A
// block counts as reserved only once its batch has committed; until one
// does, every number tries again, and the log says that the numbers handed
// out meanwhile are not covered.
constexpr int32_t kReservedBlock = 100;

struct Counter {
    int32_t number = 0;
    time_t date = 0;
    // The date part of a number, formatted when the date is set.
    std::string dateText;
    bool registryRead = false;
    // The date of the first read, stored with the first block that commits.
    std::string storedDay, storedMonth, storedYear;
    bool dateStored = false;
    // The numbers reservedFrom..reservedTo may be handed out unwritten.
    bool reserved = false;
    // A failed reservation was logged; cleared when one commits again.
    bool failureReported = false;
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

void SetDate(Counter& c, time_t date)
{
    c.date = date;
    std::tm parts{};
    localtime_r(&c.date, &parts);
    c.dateText = FormatComposed("%0.4d%0.2d%0.2d", parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

std::string FormatNumber(const Counter& c)
{
    // At least eight digits after the sign, as "%0.8d" writes them.
    const bool negative = c.number < 0;
    const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(c.number) : static_cast<uint32_t>(c.number);
    char digits[16];
    const auto written = std::to_chars(digits, digits + sizeof digits, magnitude);
    const std::size_t length = static_cast<std::size_t>(written.ptr - digits);
    std::string number;
    number.reserve(c.dateText.size() + 16);
    number += c.dateText;
    if (negative)
        number += '-';
    if (length < 8)
        number.append(8 - length, '0');
    number.append(digits, length);
    return number;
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
    SetDate(c, std::mktime(&stored));

    const time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    if (today.tm_mday != day || today.tm_mon + 1 != month || today.tm_year + 1900 != year) {
        c.number = 0;
        SetDate(c, now);
    }
    c.storedDay = std::to_string(today.tm_mday);
    c.storedMonth = std::to_string(today.tm_mon + 1);
    c.storedYear = std::to_string(today.tm_year + 1900);
    c.dateStored = false;
    c.registryRead = true;
}

// Writes the block's end (and the date, until it is stored) into the
// batch; false when a write failed.
bool WriteReservation(const Counter& c)
{
    bool written = true;
    if (!c.dateStored) {
        written = WriteMessageCounterValue("Day", c.storedDay) && written;
        written = WriteMessageCounterValue("Month", c.storedMonth) && written;
        written = WriteMessageCounterValue("Year", c.storedYear) && written;
    }
    return WriteMessageCounterValue("Global_Message_Num", std::to_string(c.reservedTo)) && written;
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
    std::unique_lock<std::recursive_mutex> lock(MessageNumberLock());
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
    if (c.reserved && c.number >= c.reservedFrom && c.number <= c.reservedTo) {
        if (batch) // the registry was read, nothing written
            (void)batch->Commit();
        return number;
    }
    if (!batch)
        batch.emplace();
    c.reservedFrom = c.number;
    c.reservedTo = c.number > INT32_MAX - (kReservedBlock - 1) ? INT32_MAX : c.number + (kReservedBlock - 1);
    const bool written = WriteReservation(c);
    c.reserved = batch->Commit() && written;
    if (c.reserved) {
        c.dateStored = true;
        c.failureReported = false;
        return number;
    }
    if (std::exchange(c.failureReported, true))
        return number;
    // The name is handed out all the same (a message must not wait for the
    // registry); files of that name are passed over after a restart. The
    // batch and the lock end before the line is logged: the log may write
    // to the registry itself.
    const std::string failure =
        FormatResourceMessage(TextId::MessageNumbersNotReserved, number, RegistryPath(), RegistryFailureReason());
    batch.reset();
    lock.unlock();
    ReportMessageError(failure);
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
