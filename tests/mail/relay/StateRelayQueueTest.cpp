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
        inboundFile_ = inbound->GetFileName();
        state_.m_queue.push_back(std::move(inbound));
        app_.SaveQueue();
        app_.FreeQueue();
    }

    static std::unique_ptr<cMessage> Outgoing()
    {
        return MakeOutgoing("chef@firma.test", {"kunde@example.org"}, "Subject: hinaus\r\n\r\nText\r\n");
    }
    // The file names the queue file lists, in order.
    std::vector<std::string> FileQueue()
    {
        MailState reloaded;
        reloaded.LoadQueue(app_.Logger());
        std::vector<std::string> names;
        for (const auto& m : reloaded.m_queue)
            names.push_back(m->GetFileName());
        return names;
    }

    StateRelayQueue queue_{state_, app_.Logger()};
    std::string inboundFile_;
};

TEST_F(StateRelayQueueTest, BetweenCyclesTheMessageJoinsTheQueueFile)
{
    auto message = Outgoing();
    const std::string file = message->GetFileName();
    queue_.Enqueue(std::move(message));
    EXPECT_FALSE(state_.IsQueueLoaded());
    EXPECT_TRUE(state_.m_queue.empty());
    EXPECT_EQ(FileQueue(), (std::vector<std::string>{inboundFile_, file}));
}

TEST_F(StateRelayQueueTest, DuringACycleTheMessageJoinsTheQueueInMemoryAndOnDisk)
{
    app_.LoadQueue();
    auto message = Outgoing();
    const cMessage* const handed = message.get();
    queue_.Enqueue(std::move(message));
    ASSERT_EQ(state_.m_queue.size(), 2u);
    EXPECT_EQ(state_.m_queue.back().get(), handed);
    EXPECT_EQ(FileQueue(), (std::vector<std::string>{inboundFile_, handed->GetFileName()}));
}

TEST_F(StateRelayQueueTest, AMessageThatCannotBeSavedIsTakenOutWithItsFile)
{
    // Folders in every place the new queue file could go make the save fail.
    for (const std::string& name : AtomicFile::TemporaryNames("Messages.tmp"))
        fs::create_directories(name);
    for (const bool loaded : {false, true}) {
        SCOPED_TRACE(loaded ? "loaded" : "in its file");
        if (loaded)
            app_.LoadQueue();
        auto message = Outgoing();
        const std::string file = message->GetFileName();
        EXPECT_THROW(queue_.Enqueue(std::move(message)), ccException);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(state_.m_queue.size(), loaded ? 1u : 0u);
        EXPECT_EQ(state_.IsQueueLoaded(), loaded);
        EXPECT_EQ(FileQueue(), std::vector<std::string>{inboundFile_});
    }
}

} // namespace
} // namespace kavrin::test
