// FlagScope: holds a flag at a value for the length of a scope and puts back
// the value it had before on every way out, exceptions included. The cycle
// guard and the idle flag are held this way, so nothing can leave the
// service believing that a cycle still runs.
#pragma once

namespace kavrin {

class FlagScope {
public:
    FlagScope(bool& flag, bool during) : m_flag(flag), m_after(flag) { m_flag = during; }
    ~FlagScope() { m_flag = m_after; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_after;
};

} // namespace kavrin
