// The command word: "service", "debug" or "cycle" in any case, bare or after
// one "-" or "/", and only as the first argument; the help and the version;
// any other first argument is unknown (only no argument opens the setup).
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
        {{"-DeBuG", "extra"}, CommandWord::Unknown},
        {{"-debug", "--x"}, CommandWord::Unknown},
        {{"cycle", "now"}, CommandWord::Unknown},
        {{"service"}, CommandWord::Service},
        {{"-service"}, CommandWord::Service},
        {{"/SERVICE"}, CommandWord::Service},
        {{"-Service"}, CommandWord::Service},
        {{"cycle"}, CommandWord::Cycle},
        {{"-CYCLE"}, CommandWord::Cycle},
        {{}, CommandWord::None},
        {{"--help"}, CommandWord::Help},
        {{"-h"}, CommandWord::Help},
        {{"-?"}, CommandWord::Help},
        {{"/Help"}, CommandWord::Help},
        {{"--version"}, CommandWord::Version},
        {{"-V"}, CommandWord::Version},
        {{"VERSION"}, CommandWord::Version},
        {{""}, CommandWord::Unknown},
        {{"-"}, CommandWord::Unknown},
        {{"--debug"}, CommandWord::Unknown},
        {{"-debugx"}, CommandWord::Unknown},
        {{"x-debug"}, CommandWord::Unknown},
        {{"-debu"}, CommandWord::Unknown},
        {{"install"}, CommandWord::Unknown},
        {{"config", "-debug"}, CommandWord::Unknown},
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
