// MailState: everything the mail processing keeps between and within
// cycles, in one object, with the loading and saving of its files:
//   - the message queue (Messages.tmp, and the .msg files it names),
//   - the sent-message list (msgids.tmp, 12 hours of delivered Message-IDs),
//   - the downloaded-UID list (msguids.tmp),
//   - the host-name cache (ipcache.tmp),
//   - the local addresses in use and the cycle's address-switch flag,
//   - the request to check for an antivirus update regardless of interval.
// Between cycles the queue and the two lists exist only in their files:
// the mail cycle loads them at its start and saves and frees them at its
// end. The host-name cache lives as long as the service.
//
// A load or save that fails is logged through the log passed in (text 78
// with the file's name, then the reason) and goes no further; a save writes
// the whole file beside the old one and replaces it only when complete.
// The functions live with their file: QueueFile.cpp, SentList.cpp,
// UidList.cpp, IpCacheFile.cpp, MailStats.cpp. One thread: the service's.
// Every file name is relative to the working directory, which the service
// makes the program folder.
#pragma once

#include "mail/message/cMessage.h"
#include "mail/state/LocalAddressesInUse.h"
#include "mail/state/SentMessageList.h"
#include "mail/state/cMessage_Sent.h"
#include "mail/state/DownloadedUidList.h"
#include "net/IP_Pair.h"

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrin {

class MailLog;

class MailState {
public:
    using Queue = std::list<std::unique_ptr<cMessage>>;

    MailState() = default;
    MailState(const MailState&) = delete;
    MailState& operator=(const MailState&) = delete;

    // --- the queue (QueueFile.cpp) -----------------------------------------
    // Appends the queued messages of Messages.tmp (converting the older
    // format) and every stray ".msg" file to m_queue; logs its failures.
    // From here until FreeQueue the queue in memory is the queue.
    // Strays are taken in as they are (renamed, never copied), with the
    // queue saved now and then while they are; `stop` (when given) ends
    // that early, the rest waits for the next load.
    void LoadQueue(const MailLog& log, const std::function<bool()>& stop = {});
    // Reads an older-format Messages.tmp into the queue and rewrites it in
    // the current format; false when the file is missing or not that format.
    bool ConvertOldQueue(std::vector<std::string>& referencedFiles, const MailLog& log);
    // Writes Messages.tmp from m_queue (complete or not at all); logs
    // failures. True when the file was written.
    bool SaveQueue(const MailLog& log);
    // Frees the message objects; their files stay.
    void FreeQueue();
    // Puts on stable storage, before it returns, what the delivery settled
    // for `message` (its m_listSettled, and with `finished` that the message
    // is done and its file may go): an entry behind the queue's records when
    // Messages.tmp holds the message's record, else the whole queue saved
    // and synced. A finished message's record is dropped by the next load,
    // and its file with it should it still be there. False (and logged,
    // text 78) when it could not be written.
    bool RecordDelivery(const cMessage& message, bool finished, const MailLog& log);
    // The same for several messages, with one sync.
    bool RecordDeliveries(const std::vector<const cMessage*>& messages, bool finished, const MailLog& log);
    // Between LoadQueue and FreeQueue: the queue lives in memory (a cycle,
    // or a relay connection outside one), and a message for it is appended
    // there; otherwise only the file holds it.
    [[nodiscard]] bool IsQueueLoaded() const { return m_bQueueLoaded; }
    // Whether the queue file may hold outgoing mail (kind 1): false only
    // once a save wrote a queue without any, so that the run loop's relay
    // check need not load the queue every minute for nothing.
    [[nodiscard]] bool MayHoldOutgoingMail() const { return m_bSavedOutgoing; }

    // --- the sent-message list (SentList.cpp) -------------------------------
    void LoadSentList(const MailLog& log);
    // Drops entries 720 minutes old or older, then writes msgids.tmp.
    void SaveSentList(const MailLog& log);
    // Adds delivered addresses to the sent-message list and puts them on
    // disk at once, so a service that dies later in the cycle still knows
    // what Exchange has. They are appended to the file this object last
    // wrote; otherwise (or when that fails) the whole file is written anew.
    void RecordSent(std::vector<cMessage_Sent> entries, const MailLog& log);
    // Puts what RecordSent appended since the last call on stable storage,
    // in one sync. The delivery calls it before it removes the delivered
    // messages' files: after a power cut a mail that Exchange accepted is
    // then known by its Message-ID rather than sent again. Logs a failure.
    void SyncSentList(const MailLog& log);
    void FreeSentList();

    // --- the downloaded-UID list (UidList.cpp) ------------------------------
    void LoadUidList(const MailLog& log);
    void SaveUidList(const MailLog& log);
    void FreeUidList();

    // --- the host-name cache (IpCacheFile.cpp) ------------------------------
    void LoadIpCache(const MailLog& log);
    void SaveIpCache(const MailLog& log);
    void FreeIpCache();

    // --- statistics (MailStats.cpp) ------------------------------------------
    // One row of mailstats.csv for a delivered message and one recipient.
    // Throws ccException when the row cannot be written or the message file
    // is missing (text 207); a file that cannot be opened is passed over.
    static void AppendMailStats(cMessage& message, const std::string& recipient);

    Queue m_queue;                                // in queue order
    SentMessageList m_sentList;                   // in order of insertion
    DownloadedUidList m_uidList;                  // in order of insertion
    IpCache m_ipCache;                            // in order of insertion
    LocalAddressesInUse m_addresses;              // switches since the last configuration load
    bool m_bAddressSwitchTried = false;           // a mailbox session tried another local address this cycle
    bool m_bForceAvUpdate = false;                // next antivirus check regardless of interval

private:
    // msgids.tmp as this object last wrote it: its entry count and the byte
    // its entries end at. Empty when unknown, which makes the next record
    // write the whole file.
    struct SentFileExtent {
        std::size_t count = 0;
        std::uint64_t end = 0;
    };
    std::optional<SentFileExtent> m_sentFile;
    bool m_bSentUnsynced = false; // entries appended to msgids.tmp since its last sync
    // Where the next delivery record of Messages.tmp goes: the end of the
    // file as this object last wrote it; empty when unknown (the next
    // record then saves the whole queue).
    std::optional<std::uint64_t> m_queueFileEnd;
    bool m_bQueueLoaded = false;
    bool m_bSavedOutgoing = true; // unknown until the first save
};

} // namespace kavrin
