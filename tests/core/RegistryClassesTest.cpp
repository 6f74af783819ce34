/*
 * Checks registry access through a value object that holds type and bytes, a key object that
 * opens, lists and changes keys, and free functions that reach a value by program, subkey and
 * name. The tests that touch the registry first create a RegistryTestFolder and keep it until they
 * end. Stored and Store go past the classes to the raw bytes, which shows what was really written
 * and allows forms the setters do not produce. Text may be stored with or without its terminating
 * zero and must read the same.
 */
#include "core/registry/RegistryValueFunctions.h"
#include "core/registry/ccRegistry_Key.h"
#include "core/registry/ccRegistry_Value.h"
#include "platform/registry/Registry.h"
#include "tests/platform/RegistryTestFolder.h"

#include <gtest/gtest.h>

namespace err = kavrin::registry_error;

namespace {

// A string_view made from a literal leaves out the terminating zero, so Bytes("abc") has three
// bytes.
std::vector<std::uint8_t> Bytes(std::string_view s)
{
    return {s.begin(), s.end()};
}

// The raw stored form of SOFTWARE\Kavrin\<subkey>\<name>.
kavrin::RegistryValueData Stored(std::string_view subkey, std::string_view name)
{
    HKEY key;
    kavrin::RegistryValueData v;
    // A key that cannot be opened is not reported: the caller gets a default-made value instead.
    if (kavrin::RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\" + std::string(subkey), key) == err::Success)
        (void)kavrin::RegistryQueryValue(key, name, v);
    return v;
}

// Creates the key if needed and writes the bytes as given. ASSERT_EQ needs a void function and
// leaves just this one on failure; the calling test goes on.
void Store(std::string_view subkey, std::string_view name, std::uint32_t type, std::vector<std::uint8_t> data)
{
    HKEY key;
    ASSERT_EQ(kavrin::RegistryCreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\" + std::string(subkey), key), err::Success);
    ASSERT_EQ(kavrin::RegistrySetValue(key, name, type, data), err::Success);
}

} // namespace

TEST(ccRegistry_Value, ConstructorsGiveTypeBytesAndStoredLength)
{
    struct Case {
        ccRegistry_Value value;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        // Kept apart from data.size(), because the terminating zero is held in the data but not
        // counted for every value.
        std::uint32_t length;
    };
    const std::uint8_t raw[] = {'a', 'b'};
    // Raw bytes given as REG_SZ get a zero that is counted: "ab" has three bytes and length 3. A
    // text gets a zero that is not counted: "abc" has four bytes and length 3. int, bool and
    // 32-bit numbers become REG_DWORD with the low byte first, while 16-bit and 8-bit numbers
    // become REG_BINARY in their own size.
    const Case cases[] = {
        {ccRegistry_Value("n"), REG_NONE, {}, 0},
        {ccRegistry_Value("n", raw, REG_SZ), REG_SZ, {'a', 'b', 0}, 3},
        {ccRegistry_Value("n", raw, REG_BINARY), REG_BINARY, {'a', 'b'}, 2},
        {ccRegistry_Value("n", std::span<const std::uint8_t>(raw)), REG_BINARY, {'a', 'b'}, 2},
        {ccRegistry_Value("n", std::uint32_t{0x01020304}), REG_DWORD, {4, 3, 2, 1}, 4},
        {ccRegistry_Value("n", 7), REG_DWORD, {7, 0, 0, 0}, 4},
        {ccRegistry_Value("n", true), REG_DWORD, {1, 0, 0, 0}, 4},
        {ccRegistry_Value("n", std::uint16_t{0x0102}), REG_BINARY, {2, 1}, 2},
        {ccRegistry_Value("n", std::uint8_t{9}), REG_BINARY, {9}, 1},
        {ccRegistry_Value("n", "abc"), REG_SZ, {'a', 'b', 'c', 0}, 3},
        {ccRegistry_Value("n", std::string()), REG_SZ, {0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        EXPECT_EQ(c.value.GetType(), c.type);
        EXPECT_EQ(std::vector<std::uint8_t>(c.value.GetData().begin(), c.value.GetData().end()), c.data);
        EXPECT_EQ(c.value.GetLength(), c.length);
    }
}

TEST(ccRegistry_Value, TextAndNumberViews)
{
    const std::uint8_t terminated[] = {'a', 'b', 'c', 0};
    EXPECT_EQ(ccRegistry_Value("n", terminated, REG_SZ).GetString(), "abc");
    // Another type gives no text at all, which differs from an empty text.
    EXPECT_EQ(ccRegistry_Value("n", terminated, REG_BINARY).GetString(), std::nullopt);
    EXPECT_EQ(ccRegistry_Value("n", 5).GetString(), std::nullopt);

    // Fewer than four bytes are zero-extended, never read past.
    const std::uint8_t two[] = {0x34, 0x12};
    // The low byte comes first: 0x34, 0x12 is read as 0x1234.
    EXPECT_EQ(ccRegistry_Value("n", two, REG_BINARY).GetDWORD(), 0x1234u);
    EXPECT_EQ(ccRegistry_Value("n").GetDWORD(), 0u);
    // The fifth byte lies beyond a DWORD and must not change the number.
    const std::uint8_t five[] = {1, 0, 0, 0, 0xFF};
    EXPECT_EQ(ccRegistry_Value("n", five, REG_BINARY).GetDWORD(), 1u);
}

TEST(RegistryValueFunctions, StringsAreStoredWithoutTerminator)
{
    kavrin::test::RegistryTestFolder reg;
    ASSERT_TRUE(SetRegistryString("Kavrin", "General", "Text", "abc"));
    auto stored = Stored("General", "Text");
    EXPECT_EQ(stored.type, REG_SZ);
    EXPECT_EQ(stored.data, Bytes("abc"));
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "Text", "def"), "abc");

    // Stored with its terminator by another program: reads the same.
    Store("General", "Terminated", REG_SZ, {'a', 'b', 'c', 0});
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "Terminated", "def"), "abc");

    ASSERT_TRUE(SetRegistryString("Kavrin", "General", "Empty", ""));
    // A missing value could look the same here; the next check, which gets "" and not "def", shows
    // that the value exists.
    EXPECT_EQ(Stored("General", "Empty").data.size(), 0u);
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "Empty", "def"), "") << "empty is a value, not missing";

    ASSERT_TRUE(SetRegistryDWORD("Kavrin", "General", "Number", 5));
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "Number", "def"), "") << "wrong type gives empty";
    EXPECT_EQ(GetRegistryString("Kavrin", "General", "text", "def"), "abc") << "names without case";
}

TEST(RegistryValueFunctions, AReadOfAMissingValueCreatesThePath)
{
    kavrin::test::RegistryTestFolder reg;
    EXPECT_EQ(GetRegistryString("Kavrin", "General\\Deep", "Missing", "def"), "def");
    HKEY key;
    // This open succeeds because the read above made the key, including the level "Deep", although
    // it found no value.
    EXPECT_EQ(kavrin::RegistryOpenKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Kavrin\\General\\Deep", key), err::Success);
    EXPECT_EQ(GetRegistryDWORD("Kavrin", "Globals", "Missing", 77), 77u);
    // Both defaults are tried, since a function that returned a constant would pass one of the two
    // checks.
    EXPECT_TRUE(GetRegistryBool("Kavrin", "Globals", "Missing", true));
    EXPECT_FALSE(GetRegistryBool("Kavrin", "Globals", "Missing", false));
}

TEST(RegistryValueFunctions, NumbersAndFlags)
{
    kavrin::test::RegistryTestFolder reg;
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
        std::uint32_t number; // GetRegistryDWORD with default 99
        bool flag;            // GetRegistryBool with default true
    };
    // The number is built from the first bytes whatever the type is. The text "12" is not parsed:
    // its characters 0x31 and 0x32 give 0x3231, which is 12849. Empty binary data has no byte to
    // read and falls back to the defaults, 99 and true.
    const Case cases[] = {
        {"Dword2", REG_DWORD, {2, 0, 0, 0}, 2, true},
        {"Dword0", REG_DWORD, {0, 0, 0, 0}, 0, false},
        {"Binary4", REG_BINARY, {0x78, 0x56, 0x34, 0x12}, 0x12345678, true},
        {"Binary1", REG_BINARY, {0x05}, 5, true},
        {"BinaryEmpty", REG_BINARY, {}, 99, true},
        {"Text", REG_SZ, {'1', '2'}, '1' | '2' << 8, true},
        {"TextEmpty", REG_SZ, {}, 0, false}, // the appended zero is a byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Store("Antivirus", c.name, c.type, c.data);
        EXPECT_EQ(GetRegistryDWORD("Kavrin", "Antivirus", c.name, 99), c.number);
        EXPECT_EQ(GetRegistryBool("Kavrin", "Antivirus", c.name, true), c.flag);
    }

    ASSERT_TRUE(SetRegistryBool("Kavrin", "Spam", "On", true));
    ASSERT_TRUE(SetRegistryBool("Kavrin", "Spam", "Off", false));
    ASSERT_TRUE(SetRegistryDWORD("Kavrin", "Spam", "Big", 0xFFFFFFFFu));
    EXPECT_EQ(Stored("Spam", "On").data, (std::vector<std::uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(Stored("Spam", "On").type, REG_DWORD);
    EXPECT_EQ(Stored("Spam", "Off").data, (std::vector<std::uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(GetRegistryDWORD("Kavrin", "Spam", "Big", 0), 0xFFFFFFFFu);
}

TEST(ccRegistry_Key, OpeningChildrenAndFailures)
{
    kavrin::test::RegistryTestFolder reg;
    ccRegistry_Key parent(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(parent.CreateKey("SOFTWARE", KEY_ALL_ACCESS));
    // CreateKey works relative to the held key and then holds the new one, so after this call the
    // parent stands on SOFTWARE\Kavrin\POP3.
    ASSERT_TRUE(parent.CreateKey("Kavrin\\POP3", KEY_ALL_ACCESS));
    const HKEY pop3 = parent.GetHKEY();

    // A failed open leaves the held key.
    EXPECT_FALSE(parent.OpenKey("NoSuchKey"));
    EXPECT_EQ(parent.GetHKEY(), pop3);
    EXPECT_TRUE(parent.EnumKeys().empty());

    for (const char* n : {"1", "2"}) {
        ccRegistry_Key child;
        // The child starts at the parent's key but moves on its own. If the parent itself created
        // "1", it would then stand on it, and "2" would end up below "1".
        ASSERT_TRUE(child.OpenFrom(parent.GetHKEY(), KEY_ALL_ACCESS));
        ASSERT_TRUE(child.CreateKey(n, KEY_ALL_ACCESS));
        EXPECT_TRUE(child.SetValue(ccRegistry_Value("Server", std::string("pop") + n)));
        EXPECT_TRUE(child.SetValue(ccRegistry_Value("Port", 110)));
    }
    EXPECT_EQ(parent.GetHKEY(), pop3) << "the parent keeps its key";
    EXPECT_EQ(parent.EnumKeys(), (std::vector<std::string>{"1", "2"}));

    ccRegistry_Key second;
    ASSERT_TRUE(second.OpenFrom(pop3));
    ASSERT_TRUE(second.OpenKey("2"));
    const auto values = second.EnumValues();
    // Must stop the test on a wrong count, since the lines below index the list. Server was
    // written first and is listed first.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0]->GetName(), "Server");
    EXPECT_EQ(values[0]->GetString(), "pop2");
    EXPECT_EQ(values[1]->GetDWORD(), 110u);
    EXPECT_EQ(second.QueryValue("Missing"), nullptr);
    EXPECT_TRUE(second.DeleteValue("Port"));
    // The value is already gone, so a second delete reports false and the read after it gets its
    // default.
    EXPECT_FALSE(second.DeleteValue("Port"));
    EXPECT_EQ(second.GetDWORD("Port", 42), 42u);
    // Flush and DeleteKey return a registry error code and not a bool as DeleteValue does, so the
    // result is compared with Success.
    EXPECT_EQ(second.Flush(), err::Success);

    // The key can be deleted while second still holds it open.
    EXPECT_EQ(parent.DeleteKey("2"), err::Success);
    EXPECT_EQ(parent.EnumKeys(), std::vector<std::string>{"1"});
    second.Close();
    EXPECT_FALSE(second.GetHKEY());

    // An object without a key reads nothing and writes nothing.
    ccRegistry_Key none;
    EXPECT_EQ(none.QueryValue("x"), nullptr);
    EXPECT_EQ(none.GetString("x", "def"), "def");
    EXPECT_FALSE(none.SetValue(ccRegistry_Value("x", 1)));
    EXPECT_FALSE(none.CreateKey("x"));
    EXPECT_TRUE(none.EnumValues().empty());
}

TEST(ccRegistry_Key, AValueReadBackIsWrittenWithItsTerminator)
{
    kavrin::test::RegistryTestFolder reg;
    ccRegistry_Key key(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.CreateKey("SOFTWARE\\Kavrin\\Rules\\1"));
    ASSERT_TRUE(key.SetValue(ccRegistry_Value("Name", "rule")));
    const auto read = key.QueryValue("Name");
    ASSERT_NE(read, nullptr);
    // The value read back was built from raw REG_SZ bytes, so its added zero counts: "rule" was
    // stored with four bytes and is now written with five.
    ASSERT_TRUE(key.SetValue(*read));
    EXPECT_EQ(Stored("Rules\\1", "Name").data, (std::vector<std::uint8_t>{'r', 'u', 'l', 'e', 0}));
    EXPECT_EQ(key.GetString("Name", "def"), "rule");
}
