// XML tree files: the exact saved layout, load and save round trips
// (escaped values included), inputs the loader must refuse without harm,
// path lookup, the typed values and XmlDifference.
#include "core/xml/ccXML_Document.h"
#include "tests/support/LocalTime.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TextFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using kavrin::test::LocalTime;
using kavrin::test::ReadTextFile;
using kavrin::test::TempFolder;
using kavrin::test::WriteTextFile;

// Builds small element trees in memory, saves them to files in a temporary folder, and checks
// either the exact bytes or the tree that a fresh document loads back. The layout, load, copy and
// difference tests start from the tree of FileList, so its names, nesting and values recur in
// their expected results. The tests share no mutable state: trees and folders are local to a test,
// and loops reuse one file name, so every round must save or write before it loads. This constant
// is the first line Save writes, put in front of the expected layouts.
const std::string kDeclarationLine =
    "<?xml version = \"1.0\" encoding = \"ISO-8859-1\" standalone = \"yes\" ?>\r\n";

// The engine file list of the antivirus update, as that builds it.
ccXML_Document FileList()
{
    ccXML_Document root("Kavrin_AV_Files");
    // AddChild returns the element as it now sits in the tree. What is added through av and sub
    // therefore ends up below root, which would not happen with a reference to a separate copy.
    auto& av = root.AddChild(ccXML_Element("AV"));
    av.AddChild(ccXML_Element("UNAMSCAN.DLL", -1234567890));
    auto& sub = av.AddChild(ccXML_Element("Bases"));
    sub.AddChild(ccXML_Element("main.avb", 42));
    return root;
}

// The layout is compared byte for byte: CRLF line ends, two blanks of indent per level, a leaf on
// one line with its value, and names in the case they were given. An element with children writes
// only those, so the Value set on the root below must not appear in the file.
TEST(XmlTree, SaveWritesTheExactLayout)
{
    TempFolder folder;
    ccXML_Document date("Kavrin_AV_Files");
    // The time is stored as local time in two-digit fields from year to second, so 2005-03-21
    // 14:30:00 becomes 05_03_21_14_30_00.
    date.AddChild(ccXML_Element("Date", LocalTime(2005, 3, 21, 14, 30, 0)));
    ASSERT_TRUE(date.Save(folder / "date.xml"));
    EXPECT_EQ(ReadTextFile(folder / "date.xml"), kDeclarationLine +
                                                     "<Kavrin_AV_Files>\r\n"
                                                     "  <Date>05_03_21_14_30_00</Date>\r\n"
                                                     "</Kavrin_AV_Files>\r\n");

    ccXML_Document list = FileList();
    list.Value = "not written: the root has children";
    ASSERT_TRUE(list.Save(folder / "list.xml"));
    EXPECT_EQ(ReadTextFile(folder / "list.xml"), kDeclarationLine +
                                                     "<Kavrin_AV_Files>\r\n"
                                                     "  <AV>\r\n"
                                                     "    <UNAMSCAN.DLL>-1234567890</UNAMSCAN.DLL>\r\n"
                                                     "    <Bases>\r\n"
                                                     "      <main.avb>42</main.avb>\r\n"
                                                     "    </Bases>\r\n"
                                                     "  </AV>\r\n"
                                                     "</Kavrin_AV_Files>\r\n");

    // Save does not create the missing folder. It returns false and the error text names the path,
    // even though the same document was saved successfully just before.
    EXPECT_FALSE(list.Save(folder / "missing/list.xml"));
    EXPECT_NE(list.ErrorText().find("missing/list.xml"), std::string::npos) << list.ErrorText();
}

TEST(XmlTree, LoadGivesTheTreeBackWithLowerCaseNames)
{
    TempFolder folder;
    ccXML_Document saved = FileList();
    saved.AddChild(ccXML_Element("Date", LocalTime(2005, 3, 21, 14, 30, 0)));
    ASSERT_TRUE(saved.Save(folder / "list.xml"));

    ccXML_Document loaded;
    ASSERT_TRUE(loaded.Load(folder / "list.xml")) << loaded.ErrorText();
    EXPECT_EQ(loaded.Name, "kavrin_av_files");
    ASSERT_EQ(loaded.Children.size(), 2u);
    EXPECT_EQ(loaded.Children[0]->Name, "av");
    EXPECT_EQ(loaded.Children[1]->Name, "date");
    EXPECT_EQ(loaded.Children[1]->GetTimeValue(), LocalTime(2005, 3, 21, 14, 30, 0));

    // A path may start with the root's own name or directly with one of its children, and case is
    // ignored. It must name every level from there on: "AV/BASES/Main.AVB" finds the leaf, while
    // "Bases" and "AV/main.avb" skip a level and find nothing. The root itself is found with an
    // empty value, because it holds only children.
    const struct {
        std::string path;
        const char* value; // null: nothing found
    } lookups[] = {
        {"Kavrin_AV_Files/Date", "05_03_21_14_30_00"},
        {"Date", "05_03_21_14_30_00"},
        {"dAtE", "05_03_21_14_30_00"},
        {"kavrin_av_files/AV/unamscan.dll", "-1234567890"},
        {"AV/BASES/Main.AVB", "42"},
        {"Kavrin_AV_Files", ""},
        {"AV/main.avb", nullptr},
        {"Bases", nullptr},
        {"AV/Bases/main.avb/deeper", nullptr},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.path);
        const ccXML_Element* found = loaded.FindElement(l.path);
        if (l.value == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            // Must be an ASSERT, since the next line dereferences the pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->GetValue(), l.value);
        }
    }
    EXPECT_EQ(loaded.FindElement("AV/UNAMSCAN.DLL")->GetIntValue(), -1234567890);
}

// Save has to escape values and Load has to undo it exactly once. If the ampersand of "&amp;
// literally" were written as it stands, it would load as "& literally", and an unescaped "</leaf>"
// would end the element early. Blanks at both ends of a value are not kept.
TEST(XmlTree, ValuesAndNamesWithMarkupCharactersComeBackAsSaved)
{
    TempFolder folder;
    const struct {
        std::string value;
        std::string loaded;
    } cases[] = {
        {"a<b", "a<b"},
        {"x > y & z", "x > y & z"},
        {"&amp; literally", "&amp; literally"},
        {"</leaf>", "</leaf>"},
        {"Grüße", "Grüße"},
        {"  ends trimmed  ", "ends trimmed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ccXML_Document doc("root");
        doc.AddChild(ccXML_Element("Leaf", c.value));
        // Names go through the same escaping as values. This one loads as "r&d <dept>",
        // lower-cased like other loaded names.
        doc.AddChild(ccXML_Element("R&D <dept>", "x"));
        ASSERT_TRUE(doc.Save(folder / "escaped.xml"));
        ccXML_Document loaded;
        ASSERT_TRUE(loaded.Load(folder / "escaped.xml")) << loaded.ErrorText();
        ASSERT_NE(loaded.FindElement("leaf"), nullptr);
        EXPECT_EQ(loaded.FindElement("leaf")->Value, c.loaded);
        EXPECT_NE(loaded.FindElement("r&d <dept>"), nullptr);
    }
}

// The loader is more lenient than an XML parser: it skips text and declarations before the root
// and matches end tags without regard to case. In the value over several lines the line breaks
// vanish and the outer blanks are trimmed, but the two blanks in front of "second" stay, giving
// "first  second". An ampersand that starts no known entity is kept as text.
TEST(XmlTree, HandWrittenFilesThatLoad)
{
    TempFolder folder;
    const struct {
        const char* what;
        std::string text;
        std::string leafValue;
    } cases[] = {
        {"text before the first tag, no declaration", "junk\r\n<Root><Leaf>v</Leaf></Root>", "v"},
        {"two declarations", "<?xml a?>\n<?xml b?>\n<Root>\n<Leaf>v</Leaf>\n</Root>\n", "v"},
        {"declarations in other cases", "<?XML a?>\n<?xmL b?>\n<Root>\n<Leaf>v</Leaf>\n</Root>\n", "v"},
        {"tags of mixed case", "<ROOT><leaf>v</LEAF></root>", "v"},
        {"a value over several lines", "<root><leaf>\r\n  first\r\n  second  \r\n</leaf></root>", "first  second"},
        {"a bare ampersand of an older file", "<root><leaf>Tom & Jerry &co;</leaf></root>", "Tom & Jerry &co;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(folder / "hand.xml", c.text);
        ccXML_Document doc;
        ASSERT_TRUE(doc.Load(folder / "hand.xml")) << doc.ErrorText();
        ASSERT_NE(doc.FindElement("root/leaf"), nullptr);
        EXPECT_EQ(doc.FindElement("root/leaf")->Value, c.leafValue);
    }
}

TEST(XmlTree, InputsThatFailTheLoadWithoutHarm)
{
    TempFolder folder;
    std::string deep;
    // So many open tags could exhaust the stack of a loader that recurses without a limit. Load
    // has to stop at kMaxXmlDepth and report an error instead.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    std::string justDeepEnough;
    for (int i = 0; i < kMaxXmlDepth; ++i)
        justDeepEnough += "<a>";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        justDeepEnough += "</a>";
    // This text is complete and its tags are balanced, so the depth is the only reason for it to
    // fail. The root counts as a level: justDeepEnough has exactly kMaxXmlDepth of them, and the
    // outer b adds one.
    const std::string oneTooDeep = "<b>" + justDeepEnough + "</b>";

    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty file", ""},
        {"no element", "just text"},
        {"self-closing element", "<root><leaf/></root>"},
        {"attribute", "<root><leaf kind=\"x\">v</leaf></root>"},
        {"premature end in a value", "<root><leaf>v"},
        {"premature end right after the first tag", "<ROOT>"},
        {"a cut declaration swallowing the first tag", "<?xml version = \"1.0\" st30_00</Date>\r\n</Kavrin_AV_Files>\r\n"},
        {"premature end in a tag", "<root><leaf"},
        {"only a declaration in another case", "<?xmL>"},
        {"a declaration in another case, then a cut element", "<?XmL?><root><leaf>v"},
        {"missing end tag", "<root><leaf>v</leaf>"},
        {"nesting from the update server without end", deep},
        {"one level deeper than allowed", oneTooDeep},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteTextFile(folder / "bad.xml", c.text);
        ccXML_Document doc;
        EXPECT_FALSE(doc.Load(folder / "bad.xml"));
        EXPECT_FALSE(doc.ErrorText().empty());
        // What was read stays, with its names lower-cased like those of a
        // whole file, and saves and loads back as it was.
        ASSERT_TRUE(doc.Save(folder / "part.xml"));
        // Loading the partial tree must succeed even where no element was read at all, and for the
        // deep inputs it shows that the kept part stays within the depth limit. Comparing the two
        // files also catches names left in their original case: a kept "ROOT" would stand in
        // part.xml but come out as "root" in again.xml.
        ccXML_Document part;
        ASSERT_TRUE(part.Load(folder / "part.xml")) << part.ErrorText();
        ASSERT_TRUE(part.Save(folder / "again.xml"));
        EXPECT_EQ(ReadTextFile(folder / "again.xml"), ReadTextFile(folder / "part.xml"));
    }
    // The other side of the limit: a tree of exactly the allowed depth loads.
    WriteTextFile(folder / "deep.xml", justDeepEnough);
    ccXML_Document doc;
    EXPECT_TRUE(doc.Load(folder / "deep.xml")) << doc.ErrorText();

    ccXML_Document missing;
    EXPECT_FALSE(missing.Load(folder / "missing.xml"));
    EXPECT_NE(missing.ErrorText().find("missing.xml"), std::string::npos);
}

TEST(XmlTree, NumberTimeAndBinaryValues)
{
    EXPECT_EQ(ccXML_Element("n", 0).Value, "0");
    EXPECT_EQ(ccXML_Element("n", -42).Value, "-42");
    // GetIntValue reads the leading number and ignores what follows, so "12abc" gives 12. Text
    // without a leading number gives 0, and a number too large for an int gives the largest int
    // instead of wrapping.
    for (const auto& [text, number] : std::initializer_list<std::pair<const char*, int>>{
             {"123", 123}, {"-5", -5}, {"", 0}, {"abc", 0}, {"12abc", 12}, {"99999999999", 2147483647}})
        EXPECT_EQ(ccXML_Element("n", std::string(text)).GetIntValue(), number) << text;

    const std::time_t when = LocalTime(2024, 12, 31, 23, 59, 58);
    ccXML_Element date("Date", when);
    EXPECT_EQ(date.Value, "24_12_31_23_59_58");
    EXPECT_EQ(date.GetTimeValue(), when);
    date.SetTimeValue(LocalTime(2005, 7, 1, 0, 0, 1));
    EXPECT_EQ(date.Value, "05_07_01_00_00_01");
    // A valid time has 17 characters; these have 0, 16 and 18. The result is then midnight of 30
    // November 1999, which is what month 0 and day 0 of the year 2000 come to: month 0 is December
    // 1999, and its day 0 is the last day of November.
    for (const char* odd : {"", "05_07_01_00_00_1", "05_07_01_00_00_011"}) {
        SCOPED_TRACE(odd);
        std::tm fallback{};
        const std::time_t t = ccXML_Element("Date", std::string(odd)).GetTimeValue();
        ::localtime_r(&t, &fallback);
        EXPECT_EQ(fallback.tm_year + 1900, 1999);
        EXPECT_EQ(fallback.tm_mon + 1, 11);
        EXPECT_EQ(fallback.tm_mday, 30);
        EXPECT_EQ(fallback.tm_hour + fallback.tm_min + fallback.tm_sec, 0);
    }

    // Base64 with and without padding. Decoding stops at the first padding or foreign character
    // and keeps the bytes so far, so "Zm9v!Zm9v" gives only "foo". The explicit length of 3 is
    // needed because the expected bytes begin with a zero, which would otherwise end the string.
    const struct {
        std::string value;
        std::string bytes;
    } binaries[] = {
        {"Zm9vYmFy", "foobar"}, {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"}, {"Zm9vYg", "foob"},
        {"Zm9v!Zm9v", "foo"},   {"", ""},             {"AP/+", std::string("\x00\xFF\xFE", 3)},
        {"Zg==Zm9v", "f"},
    };
    for (const auto& b : binaries) {
        // Filled beforehand to show that GetBinaryValue replaces the old content, also when the
        // value is empty.
        std::vector<std::uint8_t> bytes = {1, 2, 3};
        ccXML_Element("bin", b.value).GetBinaryValue(bytes);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), b.bytes) << b.value;
    }
}

TEST(XmlTree, CopiesAreDeepAndIndependent)
{
    ccXML_Document original = FileList();
    ccXML_Element copy(original);
    copy.FindElement("AV/Bases/main.avb")->Value = "changed";
    EXPECT_EQ(original.FindElement("AV/Bases/main.avb")->Value, "42");

    ccXML_Element target("target");
    // The children are copied, not moved: original still has its AV element, which is used further
    // down. The lookup path starts with "target" because the receiving element keeps its own name.
    original.CopyChildrenTo(target);
    ASSERT_NE(target.FindElement("target/AV/UNAMSCAN.DLL"), nullptr);

    // Assigning a descendant of the element to the element itself.
    ccXML_Element& av = *original.Children[0];
    // The source belongs to the element being overwritten. An assignment that released the old
    // children before copying would read freed memory, so the copy has to be complete first.
    av = *av.Children[1];
    EXPECT_EQ(av.Name, "Bases");
    ASSERT_EQ(av.Children.size(), 1u);
    EXPECT_EQ(av.Children[0]->Name, "main.avb");

    original.DeleteChildren();
    EXPECT_TRUE(original.Children.empty());
}

// XmlDifference looks one way only: it returns what the first tree has and the second lacks or
// holds with another value, together with the parents leading there, and null if there is nothing.
// Names are compared without case. The edits are therefore made to the first tree, and unchanged
// siblings must be absent from the result.
TEST(XmlTree, DifferenceOfTwoTrees)
{
    // The file list from the disk against the one from the update server.
    const auto remote = [] {
        ccXML_Document list = FileList();
        list.AddChild(ccXML_Element("Date", std::string("05_03_21_14_30_00")));
        return list;
    };
    const struct {
        const char* what;
        std::function<void(ccXML_Document&)> changeFirst;
        std::string expected; // the difference saved, without the declaration; "" for none
    } cases[] = {
        {"identical", [](ccXML_Document&) {}, ""},
        {"case does not count",
         [](ccXML_Document& first) {
             first.Name = "KAVRIN_AV_FILES";
             first.FindElement("AV/Bases")->Name = "bases";
         },
         ""},
        {"a file the other lacks",
         [](ccXML_Document& first) { first.FindElement("AV/Bases")->AddChild(ccXML_Element("Extra.avb", 7)); },
         "<Kavrin_AV_Files>\r\n  <AV>\r\n    <Bases>\r\n      <Extra.avb>7</Extra.avb>\r\n    </Bases>\r\n"
         "  </AV>\r\n</Kavrin_AV_Files>\r\n"},
        {"a file with another checksum",
         [](ccXML_Document& first) { first.FindElement("AV/UNAMSCAN.DLL")->Value = "99"; },
         "<Kavrin_AV_Files>\r\n  <AV>\r\n    <UNAMSCAN.DLL>99</UNAMSCAN.DLL>\r\n  </AV>\r\n</Kavrin_AV_Files>\r\n"},
        {"a whole folder the other lacks",
         [](ccXML_Document& first) { first.FindElement("AV/Bases")->Name = "Old"; },
         "<Kavrin_AV_Files>\r\n  <AV>\r\n    <Old>\r\n      <main.avb>42</main.avb>\r\n    </Old>\r\n"
         "  </AV>\r\n</Kavrin_AV_Files>\r\n"},
        {"another root: all of it",
         [](ccXML_Document& first) {
             first.Name = "Error";
             // Needed for the value to show up in the saved file, since Save leaves out the value
             // of an element with children.
             first.DeleteChildren();
             first.Value = "<HTTPFAILED>";
         },
         "<Error>&lt;HTTPFAILED&gt;</Error>\r\n"},
    };
    TempFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ccXML_Document first = remote();
        c.changeFirst(first);
        const ccXML_Document second = remote();
        const ccXML_Document firstBefore = first;
        const auto difference = XmlDifference(first, second);
        if (c.expected.empty()) {
            EXPECT_EQ(difference, nullptr);
        } else {
            ASSERT_NE(difference, nullptr);
            ccXML_Document saved;
            // Save is a call on a document, so the difference is copied into the element part of
            // an empty one.
            static_cast<ccXML_Element&>(saved) = *difference;
            ASSERT_TRUE(saved.Save(folder / "difference.xml"));
            EXPECT_EQ(ReadTextFile(folder / "difference.xml"), kDeclarationLine + c.expected);
        }
        // Neither tree was changed by the comparison.
        EXPECT_EQ(first.Name, firstBefore.Name);
        // Finds nothing added or altered in the first tree. The name is checked separately above
        // because this comparison would overlook a change of case.
        EXPECT_EQ(XmlDifference(first, firstBefore), nullptr);
    }

    // The remote list lacks what the local one has: the local list is the
    // first tree and the remote one, loaded from its file, the second.
    ccXML_Document local = FileList();
    ASSERT_TRUE(remote().Save(folder / "chkavlist.xml"));
    ccXML_Document loaded;
    ASSERT_TRUE(loaded.Load(folder / "chkavlist.xml"));
    EXPECT_EQ(XmlDifference(local, loaded), nullptr);
    // With the arguments swapped, only the date remains, as the AV branch is equal in both. Its
    // name is in lower case because it comes from the loaded tree.
    const auto fetched = XmlDifference(loaded, local);
    ASSERT_NE(fetched, nullptr);
    ASSERT_EQ(fetched->Children.size(), 1u);
    EXPECT_EQ(fetched->Children[0]->Name, "date");
}

} // namespace
