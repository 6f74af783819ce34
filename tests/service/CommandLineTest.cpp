// The command word: "service" or "debug" in any case, bare or after one "-"
// or "/", and only as the first argument.
#include "service/entry/CommandLine.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kavrin::CommandWord;

CommandWord Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "KavrinSrv");
    return kavrin::ParseCommandWord(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, Words)
{
    struct Case {
        std::vector<const char*> args;
        CommandWord expected;
    };
    const Case cases[] = {
        {{"debug"}, CommandWord::Debug},
        {{"-debug"}, CommandWord::Debug},
        {{"/DEBUG"}, CommandWord::Debug},
        {{"-DeBuG", "extra"}, CommandWord::Debug},
        {{"service"}, CommandWord::Service},
        {{"-service"}, CommandWord::Service},
        {{"/SERVICE"}, CommandWord::Service},
        {{"-Service"}, CommandWord::Service},
        {{}, CommandWord::None},
        {{""}, CommandWord::None},
        {{"-"}, CommandWord::None},
        {{"--debug"}, CommandWord::None},
        {{"-debugx"}, CommandWord::None},
        {{"x-debug"}, CommandWord::None},
        {{"-debu"}, CommandWord::None},
        {{"install"}, CommandWord::None},
        {{"config", "-debug"}, CommandWord::None},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const char* a : c.args)
            shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        EXPECT_EQ(Parse(c.args), c.expected);
    }
}

} // namespace
