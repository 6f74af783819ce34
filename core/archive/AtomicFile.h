// AtomicFile: writes a file's new content beside it and puts it in place in
// one step. The content goes to "<name>.new" (created exclusively); Commit()
// flushes it to disk and renames it over <name>. Until then <name> is
// untouched, so a crash or a failed write at any moment leaves either the
// complete old file or the complete new one. An object destroyed without
// a successful Commit() removes its temporary file.
#pragma once

#include "core/archive/UniqueFd.h"

#include <string>
#include <string_view>

namespace kavrin {

class AtomicFile {
public:
    // Creates the temporary file; throws ccException when it cannot.
    explicit AtomicFile(std::string target);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    void Write(std::string_view data);
    // Flushes, closes and renames over the target; throws on failure (the
    // target then keeps its old content).
    void Commit();

    const std::string& Target() const { return target_; }
    const std::string& TemporaryName() const { return temporary_; }

private:
    std::string target_;
    std::string temporary_;
    UniqueFd fd_;
    bool committed_ = false;
};

} // namespace kavrin
