/*
 * Lets the configuration and filter tests run without real message files or a real phone book, and
 * gives them short access to single registry values. The message fake answers from plain fields
 * and records what is done to it. The dialer fake is installed for the lifetime of a scope object,
 * which shares it with the test. The registry helpers build their path below SOFTWARE from a
 * product and a subpath.
 */
#include "tests/core/config/ConfigTestSupport.h"

#include "core/ccException.h"
#include "core/text/AsciiCase.h"
#include "core/config/ConfigTable.h"
#include "core/registry/ccRegistry_Key.h"
#include "platform/registry/Registry.h"

#include <algorithm>

using namespace kavrin::config;

namespace kavrin::test {

// Counts the query before a possible throw, so failed attempts are included.
std::int64_t FakeMessage::GetSize()
{
    ++sizeQueries;
    if (failSize)
        throw ccException("Messagedatei x.msg konnte nicht geöffnet werden");
    return size;
}

// Only the body is lowered here; the caller must pass text that is already lower case, or it will
// not match.
bool FakeMessage::BodyContains(std::string_view lowerText)
{
    return LowerAscii(body).find(lowerText) != std::string::npos;
}

bool FakeMessage::HeaderContains(std::string_view lowerText)
{
    return LowerAscii(header).find(lowerText) != std::string::npos;
}

// Visits the lines in order until the visitor returns false. "a\n\nb\n" gives "a", an empty line
// and "b", with nothing after the final break.
void FakeMessage::ForEachHeaderField(const std::function<bool(std::string_view)>& visit)
{
    std::string_view rest = header;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        if (!visit(rest.substr(0, end)))
            return;
        // The limit covers a last line without a break, where end + 1 would lie past the text.
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
}

void FakeMessage::RedirectTo(const std::string& target)
{
    forwardTo = target;
    distribute = false;
    envelope = {target};
}

// The copy takes over all fields, then gets the target as its sole recipient; the original stays
// unchanged.
std::unique_ptr<MessageFacts> FakeMessage::MakeCopyFor(const std::string& target)
{
    auto copy = std::make_unique<FakeMessage>(*this);
    copy->forwardTo = target;
    copy->recipients = target;
    copy->distribute = false;
    copy->envelope = {target};
    return copy;
}

std::optional<std::vector<std::string>> FakeDialer::ListEntries()
{
    if (!available)
        return std::nullopt;
    return entries;
}

FakeDialerScope::FakeDialerScope() : m_dialer(std::make_shared<FakeDialer>())
{
    kavrin::SetSystemDialer(m_dialer);
}

// Removes the dialer for the whole process, so scopes must not be nested.
FakeDialerScope::~FakeDialerScope() { kavrin::SetSystemDialer(nullptr); }

void StoreNumber(const std::string& product, const std::string& path, const std::string& name, std::uint32_t v)
{
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    if (key.CreateKey("SOFTWARE\\" + product + "\\" + path))
        key.SetValue(ccRegistry_Value(name, v));
}

void StoreText(const std::string& product, const std::string& path, const std::string& name, const std::string& v)
{
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    if (key.CreateKey("SOFTWARE\\" + product + "\\" + path))
        key.SetValue(ccRegistry_Value(name, std::string_view(v)));
}

// The fallback covers both a missing key and a missing value, so a test cannot tell them apart.
std::uint32_t ReadNumber(const std::string& product, const std::string& path, const std::string& name,
                         std::uint32_t fallback)
{
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey("SOFTWARE\\" + product + "\\" + path))
        return fallback;
    return key.GetDWORD(name, fallback);
}

std::string ReadText(const std::string& product, const std::string& path, const std::string& name,
                     const std::string& fallback)
{
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    if (!key.OpenKey("SOFTWARE\\" + product + "\\" + path))
        return fallback;
    return key.GetString(name, fallback);
}

bool KeyExists(const std::string& path)
{
    HKEY key;
    return RegistryOpenKey(HKEY_LOCAL_MACHINE, path, key) == registry_error::Success;
}

} // namespace kavrin::test
