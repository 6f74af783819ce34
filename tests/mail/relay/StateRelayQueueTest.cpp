// The relay listener's hand-over into the service's queue: appended to the
// queue in memory while a cycle holds it, else to the queue file, which
// never loses what it held; a message that cannot be put on disk leaves
// nothing behind.
#include "core/archive/AtomicFile.h"
#include "core/ccException.h"
#include "mail/relay/StateRelayQueue.h"
#include "tests/mail/MailProcessorFixture.h"
#include "tests/mail/relay/OutgoingMail.h"

#include <filesystem>

namespace kavrin::test {
namespace {

namespace fs = std::filesystem;

class StateRelayQueueTest : public MailProcessorFixture {
protected:
    StateRelayQueueTest()
    {
        // The queue file holds one inbound message.
        auto inbound = std::make_unique<cMessage>();
        inbound->AddText("Subject: herein\r\n\r\nText\r\n");
        inbound->FlushLines();
        m_inboundFile = inbound->GetFileName();
        m_state.m_queue.push_back(std::move(inbound));
        m_app.SaveQueue();
        m_app.FreeQueue();
    }

    static std::unique_ptr<cMessage> Outgoing()
    {
        return MakeOutgoing("chef@firma.test", {"kunde@example.org"}, "Subject: hinaus\r\n\r\nText\r\n");
    }
    // The file names the queue file lists, in order.
    std::vector<std::string> FileQueue()
    {
        MailState reloaded;
        reloaded.LoadQueue(m_app.Logger());
        std::vector<std::string> names;
        for (const auto& m : reloaded.m_queue)
            names.push_back(m->GetFileName());
        return names;
    }

    StateRelayQueue m_queue{m_state, m_app.Logger()};
    std::string m_inboundFile;
};

TEST_F(StateRelayQueueTest, BetweenCyclesTheMessageJoinsTheQueueFile)
{
    auto message = Outgoing();
    const std::string file = message->GetFileName();
    m_queue.Enqueue(std::move(message));
    EXPECT_FALSE(m_state.IsQueueLoaded());
    EXPECT_TRUE(m_state.m_queue.empty());
    EXPECT_EQ(FileQueue(), (std::vector<std::string>{m_inboundFile, file}));
}

TEST_F(StateRelayQueueTest, DuringACycleTheMessageJoinsTheQueueInMemoryAndOnDisk)
{
    m_app.LoadQueue();
    auto message = Outgoing();
    const cMessage* const handed = message.get();
    m_queue.Enqueue(std::move(message));
    ASSERT_EQ(m_state.m_queue.size(), 2u);
    EXPECT_EQ(m_state.m_queue.back().get(), handed);
    EXPECT_EQ(FileQueue(), (std::vector<std::string>{m_inboundFile, handed->GetFileName()}));
}

TEST_F(StateRelayQueueTest, AMessageThatCannotBeSavedIsTakenOutWithItsFile)
{
    // Folders in every place the new queue file could go make the save fail.
    for (const std::string& name : AtomicFile::TemporaryNames("Messages.tmp"))
        fs::create_directories(name);
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "in its file");
        if (loaded)
            m_app.LoadQueue();
        auto message = Outgoing();
        const std::string file = message->GetFileName();
        EXPECT_THROW(m_queue.Enqueue(std::move(message)), ccException);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(m_state.m_queue.size(), loaded ? 1u : 0u);
        EXPECT_EQ(m_state.IsQueueLoaded(), loaded);
        EXPECT_EQ(FileQueue(), std::vector<std::string>{m_inboundFile});
    }
}

} // namespace
} // namespace kavrin::test
