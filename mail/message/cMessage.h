// cMessage: one mail held by the service. A small in-memory record
// (envelope, parsed header facts, flags, delivery state) plus a message file
// in the program folder that holds the mail in SMTP transmission form (CR LF
// line ends, leading dots doubled). Lines enter only through AddText, which
// parses the header facts as they pass and writes the file in large
// batches, so the facts always describe the file.
//
// Promises: a new message never takes the name of an existing file (its
// file is created exclusively on the first write); a removed message never
// writes its file back; the destructor never throws; every rewrite goes to
// a temporary file put in place only when complete. The object does not own
// its file: destroying a message leaves the file, only RemoveFile deletes it.
#pragma once

#include "mail/message/LineIntake.h"
#include "core/config/MessageFacts.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ccAbstractSocket;
class Dialog_with_Logfile_and_Trigger;

namespace kavrin {
class ArchiveReader;
class ArchiveWriter;
class AtomicFile;
class UniqueFd;
namespace mail_lines {
struct StoredRun;
}
} // namespace kavrin

// The counter of message names and MIME boundaries, without ".msg".
std::string NextMessageNumber();

class cMessage : public MessageFacts {
public:
    // Format of the queue record written by Serialize (5 added the alert
    // mail mark and the virus name; older records read without them).
    static constexpr int32_t kRecordFormat = 5;
    // Bytes of pending lines that make AddText write them out.
    static constexpr std::size_t kLineBatchBytes = kavrin::PendingLines::kBatchBytes;
    // First and last index of m_bEnableHeader.
    static constexpr int kFirstHeaderSwitch = 3;
    static constexpr int kLastHeaderSwitch = 27;

    cMessage();
    // A copy with a file of its own (see CopyFrom).
    cMessage(const cMessage& source);
    cMessage& operator=(const cMessage&) = delete;
    ~cMessage() override;

    // Takes the source's envelope, facts, flags and pending lines, a new
    // name and a byte copy of the source's file. A failed file copy leaves
    // this message without a file until its first write.
    void CopyFrom(const cMessage& source);

    // --- the file -------------------------------------------------------
    void AssignNewFileName();
    // Deletes the file (failures ignored); pending lines are discarded and
    // nothing writes the file back afterwards.
    void RemoveFile();
    [[nodiscard]] bool IsFileMissing() const;
    [[nodiscard]] std::string GetFileName() const { return m_strFileName; }
    void AddFileNameTo(std::vector<std::string>& list) const { list.push_back(m_strFileName); }
    // Writes the pending lines, empties the file and returns every parsed
    // member to its initial state.
    void ClearContent();

    // Makes an existing file (a stray one of the program folder) this
    // message's file without copying it: it is renamed to this message's
    // name, so its bytes stay exactly as they are, and its lines are parsed
    // for the header facts. `stop` is asked now and then while the file is
    // read; when it says so, false comes back and the file is left as it
    // was. Throws ccException when the file cannot be read or renamed.
    [[nodiscard]] bool TakeOverFile(const std::string& fileName, const std::function<bool()>& stop);

    // --- queue record ---------------------------------------------------
    void Serialize(kavrin::ArchiveWriter& archive) const;
    // Reads one record; the record's file name is appended to
    // referencedFiles when it is a plain ".msg" name (a name that is not
    // is kept in m_strFileName, but every file operation then refuses it).
    void Serialize(kavrin::ArchiveReader& archive, std::vector<std::string>& referencedFiles);

    // --- receiving -------------------------------------------------------
    // From now on the lines go to a file beside the final name (the name
    // with ".part" appended) until CompleteReceiving: a mail that never
    // arrives whole never has a ".msg" file.
    void BeginReceiving();
    // Writes what is pending and gives the file its ".msg" name (taking a
    // fresh name should that one exist by now). Throws ccException when
    // the file cannot be written or renamed.
    void CompleteReceiving();
    // Adds mail text: one line or several, each ended by CR LF, a bare LF
    // or a bare CR (the text after the last end is a line too), as the mail
    // has them, not dot-stuffed. The file gets them in stored form (see
    // mail/message/MailLines.h).
    void AddText(std::string_view text);
    // AddText for the last text of a mail, with the flush that follows it:
    // the text goes to the file behind what is pending, in the same batch
    // and the same writes, but from `text` itself instead of a copy in the
    // batch. Nothing is pending afterwards. Throws ccException when the file
    // cannot be written; what was not written then stays pending (copied:
    // `text` need not outlive the call).
    void AddLastText(std::string_view text);
    // AddText, or AddLastText when `last`, for a text whose start the
    // caller's own walk (mail_lines::StoredRunAt from its first byte) may
    // have found to be stored lines: those (`storedAtStart`, when not null)
    // are not looked at again.
    void AddLines(std::string_view text, bool last, const kavrin::mail_lines::StoredRun* storedAtStart);
    // Adds a piece of one line of mail text (no CR or LF in it, not
    // dot-stuffed): a line too long to be gathered whole goes to the file
    // as its pieces arrive. The first non-empty piece after a line end (or
    // at the start) begins a line: a leading "." is doubled there, and that
    // piece goes through the parser as if it were the whole line, whose
    // verdict then holds for the line's later pieces. With lineEnds the line
    // ends after the piece (an empty piece may just end it). A line begun
    // here is ended here, before AddText goes on.
    void AddLinePiece(std::string_view piece, bool lineEnds);
    // Writes the pending lines to the file; throws ccException on failure
    // (the lines then stay pending).
    void FlushLines();
    // The header parser over lines that end in LF (text after the last LF
    // is not parsed), for their facts only: nothing is stored.
    void ParseLine(std::string_view text);
    // A Content-Type of the main header said "multipart".
    [[nodiscard]] bool IsMultipart() const { return m_intake ? m_intake->parser.IsMultipart() : m_bParkedMultipart; }
    // The MIME boundaries seen so far, lower-case.
    [[nodiscard]] const std::vector<std::string>& Boundaries() const;
    // Bytes added but not yet in the file, each line counted with one byte
    // for its end (the measure of the batch limit).
    [[nodiscard]] std::size_t PendingBytes() const { return m_intake ? m_intake->pendingBytes : 0; }
    [[nodiscard]] bool HasPendingLines() const { return m_intake && !m_intake->pending.empty(); }

    // --- operations on the complete file ---------------------------------
    // Sends the file's lines as SMTP data (every line ends with CR LF, no
    // line is "." alone) in large blocks, then the end of the data. Throws
    // ccException (text 214) when a block is refused 100 times over.
    void SendBody(ccAbstractSocket& socket);
    // Size of the file in bytes; ccException text 207 when it is not there.
    [[nodiscard]] std::int64_t GetSize() override;
    [[nodiscard]] bool HeaderContains(std::string_view lowerText) override;
    [[nodiscard]] bool BodyContains(std::string_view lowerText) override;
    [[nodiscard]] std::string BodyAsRead(std::size_t maxBytes) override;
    void ForEachHeaderField(const std::function<bool(std::string_view)>& visit) override;
    // Read from the file's main header; the parsed subject when the file
    // cannot be read.
    [[nodiscard]] std::string SubjectAsWritten() override;
    void ReplaceSubject(const std::string& subject);
    void InsertHeader(const std::string& name, const std::string& value);
    void WrapAsAttachment(std::string_view head, const std::string& boundary);
    // Writes the mail into folder as it was received (the file's lines with
    // the stuffing dot taken off), named like the file with ".msg" replaced
    // by "." + extension when the extension is not empty. The copy appears
    // only whole and on disk. False when it failed or the target exists (an
    // existing file is never overwritten).
    [[nodiscard]] bool CopyToFolder(const std::string& folder, const std::string& extension) const;
    void ReadLines(std::vector<std::string>& list);
    void LoadFromTextFile(const std::string& fileName);

    // --- virus scan (mail/av/MessageVirusScan.cpp) ------------------------
    // Scans the file with the built-in engine when `engine` (Enable_Antivirus)
    // is 2; false at once otherwise. True when infected: m_strVirusName is
    // then set and the engine's report lines are appended to `report`, each
    // with LF. Report files that cannot be read are logged (text 78).
    [[nodiscard]] bool ScanForVirus(Dialog_with_Logfile_and_Trigger* log, int engine, const std::string& programFolder,
                                    std::string& report);

    // --- MessageFacts ---------------------------------------------------
    const std::string& SenderText() const override { return m_strFrom; }
    const std::string& RecipientText() const override { return m_strRecipients; }
    const std::string& SubjectText() const override { return m_strSubject; }
    const std::string& AttachmentNamesText() const override { return m_strAttachmentNames; }
    void RedirectTo(const std::string& target) override;
    void MarkForDeletion() override { m_bDelete = true; }
    [[nodiscard]] std::unique_ptr<MessageFacts> MakeCopyFor(const std::string& target) override;

    // --- members: the design's, grouped by type so that a queue of
    // thousands of messages carries no padding between them ---------------
    std::string m_strExtra;
    std::string m_strForwardTo;
    std::string m_strMessageId;
    std::string m_strRecipients;
    std::string m_strFrom;
    std::string m_strSubject;
    std::string m_strAttachmentNames;
    std::string m_strEnvelopeFrom;
    std::string m_strTo;
    std::string m_strRerouteTo;
    std::string m_strLastError;
    std::string m_strVirusName;
    std::string m_strFilterStart;
    std::string m_strFilterEnd;
    // The stamp of the alert mail's file as the wrap left it (see m_bAlertMail).
    std::string m_strAlertFileStamp;
    std::string m_strFileName;
    std::vector<std::string> m_listRecipients;
    std::vector<std::string> m_listReceivedIps;
    // The recipients (as the delivery selects them, before any domain
    // exchange or reroute) who need this mail no more: Exchange accepted it
    // for them, or refused them as unknown while it accepted another address
    // in the same session. Stored with the queue record the moment
    // Exchange's 250 to the end of the data is read, so no later attempt,
    // connection or start offers the mail to them again. Empty for nearly
    // every message.
    std::vector<std::string> m_listSettled;
    int m_nKind = 0; // 0 inbound for Exchange, 1 outgoing (relay)
    int m_nAttempts = 0;
    std::array<bool, kLastHeaderSwitch + 1> m_bEnableHeader{}; // indexes 3 to 27
    bool m_bDistribute = true;
    bool m_bRerouteUnknown = false;
    bool m_bDelete = false;
    bool m_bEnableReceivedFor = true;
    bool m_bCheckDeliveredTo = false;
    bool m_bInTransfer = false;
    bool m_bSent = false;
    bool m_bSpam = false;
    bool m_bFilterStart = false;
    bool m_bFilterEnd = false;
    bool m_bRemoveReadReceipts = false;
    bool m_bRemoveSensitivity = false;
    bool m_bInfected = false;
    // This message is the alert mail the virus pass made of an infected
    // mail (stored with the queue with its file's stamp, so a restart does
    // not wrap it again).
    bool m_bAlertMail = false;
    // Kept out of this cycle's delivery because a pass could not clear it
    // (not stored: the next cycle looks at the message afresh).
    bool m_bHeldBack = false;
    // A warning the delivery wrote to the postmaster: a refusal of it is
    // logged and it is dropped, never warned about (stored with the queue).
    bool m_bWarningMail = false;
    // Messages.tmp, as last written, holds this message's record, so what
    // the delivery settles can be added to the file behind it (not stored).
    bool m_bRecordSaved = false;

private:
    // The parsed members, saved before a rewrite and put back when it fails.
    struct ParsedState;
    ParsedState SaveParsedState() const;
    void RestoreParsedState(ParsedState&& state);
    void ResetParsedMembers();

    // Opens the file for appending; the first open of a new message creates
    // it exclusively (taking a fresh name should one be taken meanwhile).
    kavrin::UniqueFd OpenForAppend(bool truncate);
    // The file name, checked to be a plain ".msg" name; throws ccException
    // text 207 when it is not.
    const std::string& CheckedFileName() const;
    // Writes the pending batch, and `tail` (stored form) behind it, to the
    // file; then the batch is empty and the pause after a batch is taken.
    void WritePending(std::string_view tail);
    void WriteBatch(int fd, const std::string& fileName, std::string_view tail);
    void Rewrite(const std::string& fieldName, const std::string& fieldLine, bool replaceSubject);
    // One line of mail text (no CR or LF in it) through the parser: its
    // facts are collected, and the verdict says how it is stored.
    kavrin::LineVerdict ParseLineContent(std::string_view line);
    // Adds text of one line to the pending batch in stored form: a leading
    // "." doubled when `lineStart`, CR LF after it when `lineEnd`, masked or
    // left out as the verdict of its line says. Writes the batch first when
    // it would pass its limit.
    void StoreLinePart(std::string_view part, const kavrin::LineVerdict& verdict, bool lineStart, bool lineEnd);

    // Renames fileName to this message's name, taking a fresh name while
    // another file has it (never replacing one); the file is then this
    // message's. Throws ccException when the rename fails otherwise.
    void RenameIntoPlace(const std::string& fileName);
    // The file written to: m_strFileName, or while receiving that name with
    // the receiving suffix.
    std::string WrittenFileName() const;

    bool m_bReceiving = false;   // the lines go to the ".part" file
    bool m_bFileOwned = false;   // the file at m_strFileName is this message's
    bool m_bFileRemoved = false; // RemoveFile ran: nothing writes the file back
    // Every byte of the file came from the pending batch, which is stored
    // form, since receiving began on a message without a file: its data
    // goes out without a look at its lines. Anything else that writes the
    // file (a take-over, a wrap, a write that failed halfway, a file from
    // the queue of an earlier run) leaves it false, and the lines are
    // looked at and mended as in any file.
    bool m_bWrittenStored = false;
    // Without an intake the parser is either where a new message's starts
    // or, once parked, in a plain body (where nothing changes it again) with
    // the multipart mark it had.
    bool m_bParked = false;
    bool m_bParkedMultipart = false;
    kavrin::AtomicFile* m_pRewrite = nullptr; // during a rewrite: where FlushLines writes
    // Made by the first line added; given back once a received message is
    // complete and its parser in a plain body, so that a queue of thousands
    // of messages does not keep a parser and a batch each.
    std::unique_ptr<kavrin::LineIntake> m_intake;

    // The intake, made when there is none (from the parked state if parked).
    kavrin::LineIntake& Intake();
    // Gives the intake back when nothing but the parked state is in it.
    void ParkIntake();
    // The parser that stands for a message without an intake.
    [[nodiscard]] kavrin::HeaderParser ParserWithoutIntake() const;
};
