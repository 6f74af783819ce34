// AtomicFile: writes a file's new content beside it and puts it in place in
// one step. The content goes to a temporary file of the writer's own:
// "<name>.new-" followed by a suffix chosen once per process (and a number
// when another writer of this process holds that name), created
// exclusively. Commit() flushes it to disk and renames it over <name>.
// Until then <name> is untouched, so a crash or a failed write at any moment
// leaves either the complete old file or the complete new one.
// CommitWithoutReplacing() puts a new file in place only where none is, and
// flushes the folder's entry too, so that what the caller removes after it
// (the original of a copy) is gone only once the copy is on disk. An object
// destroyed without a successful Commit() removes its temporary file; a
// file it did not create (someone's "<name>.new", a leftover of another
// process) is never opened, truncated or removed.
#pragma once

#include "core/archive/UniqueFd.h"

#include <string>
#include <string_view>
#include <vector>

namespace kavrin {

class AtomicFile {
public:
    // Names tried for one target before the writer gives up.
    static constexpr int kTemporaryAttempts = 8;

    // Creates the temporary file; throws ccException when it cannot.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view data);
    // Flushes, closes and renames over the target; throws on failure (the
    // target then keeps its old content).
    void Commit();
    // Flushes and closes, then gives the file the target's name unless a
    // file of that name exists, and flushes the folder's entry; throws on
    // failure (a taken name included: the existing file is kept).
    void CommitWithoutReplacing();

    const std::string& Target() const { return m_target; }
    const std::string& TemporaryName() const { return m_temporary; }

    // The temporary names this process tries for `target`, in order.
    [[nodiscard]] static std::vector<std::string> TemporaryNames(const std::string& target);

private:
    void FlushAndClose();

    std::string m_target;
    std::string m_temporary;
    UniqueFd m_fd;
    bool m_committed = false;
};

} // namespace kavrin
