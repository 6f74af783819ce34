// The queue file (Messages.tmp) as the mail cycle loads it: the current
// format's records (envelope, header facts, flags, delivery state, the
// message file's name) and the older format, which is converted; one
// message file of the folder is named by the record the seeds hold. What
// the load kept is saved and must load again as it was saved.
#include "core/config/Kavrin_Configuration.h"
#include "fuzz/support/CountingLog.h"
#include "fuzz/support/FuzzFolder.h"
#include "fuzz/support/ScriptedLines.h"
#include "mail/MailLog.h"
#include "mail/state/MailState.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavrin;
    fuzz::FuzzFolder::Enter();
    std::ofstream("Messages.tmp", std::ios::binary) << fuzz::Text(data, size);
    std::ofstream("20240615000000001.msg", std::ios::binary) << "Subject: queued\r\n\r\nText\r\n";
    Kavrin_Configuration config;
    config.Enable_Eventlog = false;
    fuzz::CountingLog sink;
    const MailLog log(&sink, config);
    std::size_t loaded = 0;
    {
        MailState state;
        state.LoadQueue(log);
        loaded = state.m_queue.size();
        if (!state.SaveQueue(log))
            std::abort();
    }
    {
        MailState state;
        state.LoadQueue(log);
        if (state.m_queue.size() != loaded)
            std::abort(); // the saved queue did not load as it was saved
    }
    fuzz::FuzzFolder::Clear();
    return 0;
}
