// Typed reads of one key's values for the configuration load, with the
// findings about values of the wrong type and names nobody reads.
#include "core/config/StoredValues.h"

#include "core/FormatResourceMessage.h"
#include "core/config/SafeChoices.h"
#include "core/registry/ccRegistry_Key.h"
#include "core/text/AsciiCase.h"
#include "platform/signalsafe/LogSafeText.h"

#include <algorithm>

namespace kavrin::config {
namespace {

// Enough to show what is wrong in a damaged registry, not enough to flood
// the log with it.
constexpr std::size_t kMaxFindings = 50;
// A value name longer than this is shown cut (with "...").
constexpr std::size_t kMaxNameShown = 100;

// A REG_DWORD passes whatever its length, even with no data, so Number still checks for data
// before it reads one. An empty binary, or one of five bytes or more, is no number.
bool IsNumber(const ccRegistry_Value& value)
{
    return value.GetType() == REG_DWORD ||
           (value.GetType() == REG_BINARY && !value.GetData().empty() && value.GetData().size() <= 4);
}

// The number of a text that holds a plain decimal number and nothing else
// ("1", "-5"), as a hand-written value often is; nothing for any other text.
std::optional<std::uint32_t> DecimalText(const ccRegistry_Value& value)
{
    const std::optional<std::string> text = value.GetString();
    if (!text || text->empty())
        return std::nullopt;
    // The view points into `text`, which therefore has to live until the digits are converted.
    std::string_view digits = *text;
    const bool negative = digits.front() == '-';
    if (negative)
        digits.remove_prefix(1);
    // Ten digits are enough for 4294967295 and keep std::stoll from throwing on overflow. A lone
    // "-" leaves no digits and is refused here, as are a plus sign and spaces.
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::int64_t magnitude = std::stoll(std::string(digits));
    // The range is that of 32 bits read either way: down to -2147483648 with a sign, up to
    // 4294967295 without.
    if (negative ? magnitude > 2147483648LL : magnitude > 4294967295LL)
        return std::nullopt;
    // A negative number is kept as its two's complement: "-5" gives 4294967291, which a cast to
    // std::int32_t turns back into -5.
    return static_cast<std::uint32_t>(negative ? -magnitude : magnitude);
}

// Leading zeros and any length pass, since the name is never converted. The empty name does not
// count as a number.
bool IsDecimal(std::string_view name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

void LoadFindings::Add(std::string line)
{
    if (std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end())
        return;
    // With 50 lines present, the next new one is replaced by the notice that findings were cut.
    // That makes 51, so neither branch applies to later ones and they are dropped.
    if (m_lines.size() < kMaxFindings)
        m_lines.push_back(std::move(line));
    else if (m_lines.size() == kMaxFindings)
        m_lines.push_back(FormatResourceMessage(TextId::RegistryFindingsCut));
}

StoredValues::StoredValues(ccRegistry_Key& key, std::string path, LoadFindings* findings)
    : m_key(&key), m_path(std::move(path)), m_findings(findings)
{
    for (auto& value : m_key->EnumValues()) {
        std::string name = LowerAscii(value->GetName());
        // Names are keyed in lower case to match Find; if two fold to the same key, emplace keeps
        // the first.
        m_values.emplace(std::move(name), Entry{std::move(value)});
    }
}

StoredValues::StoredValues(std::unique_ptr<ccRegistry_Key> key, std::string path, LoadFindings* findings)
    : StoredValues(*key, std::move(path), findings)
{
    // The delegated constructor has already stored the key's address in m_key. Passing on
    // ownership does not move the key itself, so that pointer stays valid, also when this object
    // is moved.
    m_owned = std::move(key);
}

// Defaulted here because the header only forward-declares the registry classes that the unique_ptr
// members delete.
StoredValues::~StoredValues() = default;
StoredValues::StoredValues(StoredValues&&) noexcept = default;

StoredValues::Entry* StoredValues::Find(std::string_view name)
{
    const auto it = m_values.find(LowerAscii(name));
    if (it == m_values.end())
        return nullptr;
    // Marked before its type is looked at, so a value of the wrong type is not reported as unknown
    // as well.
    it->second.known = true;
    return &it->second;
}

void StoredValues::Know(std::string_view name)
{
    (void)Find(name);
}

std::uint32_t StoredValues::Number(std::string_view name, std::uint32_t defaultNumber)
{
    const Entry* entry = Find(name);
    if (!entry)
        return defaultNumber;
    const ccRegistry_Value& value = *entry->value;
    // A REG_DWORD without data falls through to the safe choice or the default.
    if (IsNumber(value) && !value.GetData().empty())
        return value.GetDWORD();
    const std::string expects = FormatResourceMessage(TextId::RegistryExpectsNumber);
    if (const std::optional<std::uint32_t> number = DecimalText(value)) {
        // Findings show the number as signed, so "-5" appears as -5 and not as 4294967291.
        Report(FormatResourceMessage(TextId::RegistryNumberFromText, Where(value.GetName()), value.GetType(), expects,
                                     std::to_string(static_cast<std::int32_t>(*number))));
        return *number;
    }
    // Where the default would let mail go, what nobody can read never
    // chooses it.
    if (const std::optional<std::uint32_t> safe = SafeChoiceWhenUnreadable(name)) {
        Report(FormatResourceMessage(TextId::RegistryValueUnreadableSafe, Where(value.GetName()), value.GetType(),
                                     expects, std::to_string(static_cast<std::int32_t>(*safe))));
        return *safe;
    }
    // A value without data takes the default silently; the safe choice above does report it.
    if (!value.GetData().empty())
        WrongType(value, TextId::RegistryExpectsNumber, std::to_string(static_cast<std::int32_t>(defaultNumber)));
    return defaultNumber;
}

std::uint32_t StoredValues::Count(std::string_view name, std::size_t stored)
{
    // Read as signed, so a stored 4294967295 becomes -1 and gives an empty list.
    const std::int32_t count = static_cast<std::int32_t>(Number(name, 0));
    if (count <= 0)
        return 0;
    // With 3 entries stored the bound is 19: a count of 19 is taken as it is, 20 is reported and
    // cut to 19.
    const std::size_t bound = stored + kCountAheadOfStored;
    if (static_cast<std::size_t>(count) <= bound)
        return static_cast<std::uint32_t>(count);
    if (const Entry* entry = Find(name); entry && m_findings)
        m_findings->Add(FormatResourceMessage(TextId::RegistryCountBeyondStored, Where(entry->value->GetName()),
                                              static_cast<unsigned>(count), static_cast<unsigned>(stored),
                                              static_cast<unsigned>(bound)));
    return static_cast<std::uint32_t>(bound);
}

std::size_t StoredValues::NumberedValues() const
{
    return static_cast<std::size_t>(
        std::count_if(m_values.begin(), m_values.end(), [](const auto& entry) { return IsDecimal(entry.first); }));
}

std::size_t StoredValues::NumberedSubkeys() const
{
    // Asks the registry at each call, whereas NumberedValues counts the list made at construction.
    const std::vector<std::string> names = m_key->EnumKeys();
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), IsDecimal));
}

std::string StoredValues::Text(std::string_view name, std::string_view defaultText)
{
    const Entry* entry = Find(name);
    if (!entry)
        return std::string(defaultText);
    // A stored empty text is returned as it is and does not give way to the default.
    if (const std::optional<std::string> text = entry->value->GetString())
        return *text;
    WrongType(*entry->value, TextId::RegistryExpectsText, "\"" + LogSafe(defaultText) + "\"");
    return std::string(defaultText);
}

// Call it after the last read, Know and KnowNumberedNames, since a value not yet asked for counts
// as unknown.
void StoredValues::ReportUnknownNames()
{
    if (!m_findings)
        return;
    for (const auto& [lowerName, entry] : m_values) {
        if (entry.known || (m_numberedNames && IsDecimal(lowerName)))
            continue;
        m_findings->Add(FormatResourceMessage(TextId::RegistryValueUnknown, Where(entry.value->GetName())));
    }
}

std::optional<StoredValues> StoredValues::Subkey(std::string_view name)
{
    auto child = std::make_unique<ccRegistry_Key>();
    if (!child->OpenFrom(m_key->GetHKEY()) || !child->CreateKey(name))
        return std::nullopt;
    // The child owns its key but shares the findings, so the bound and the check for duplicates
    // span the whole tree.
    return StoredValues(std::move(child), m_path + "\\" + std::string(name), m_findings);
}

std::string StoredValues::Where(std::string_view name) const
{
    std::string where = m_path + "\\";
    // Cut before LogSafe, so the limit applies to the raw name and the shown form can be longer.
    if (name.size() > kMaxNameShown)
        where += LogSafe(name.substr(0, kMaxNameShown)) + "...";
    else
        where += LogSafe(name);
    return where;
}

void StoredValues::WrongType(const ccRegistry_Value& value, int expected, const std::string& defaultShown)
{
    Report(FormatResourceMessage(TextId::RegistryValueWrongType, Where(value.GetName()), value.GetType(),
                                 FormatResourceMessage(expected), defaultShown));
}

void StoredValues::Report(std::string line)
{
    if (m_findings)
        m_findings->Add(std::move(line));
}

} // namespace kavrin::config
