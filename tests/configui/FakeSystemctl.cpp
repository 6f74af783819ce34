/*
 * Plays systemctl for the setup tests with a bash script whose whole state is files in one
 * temporary folder. The constructor writes the script and points two environment variables at it
 * and at the unit folder; the destructor puts the old values back. The setters only write files,
 * which the script looks up at its next run, so a test can change the behaviour between two calls.
 * Results travel back the same way, through the call log and the unit folder.
 */
#include "tests/configui/FakeSystemctl.h"

#include "tests/support/TextFile.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace kavrin::test {

namespace {

// The script finds its state beside itself through $0, so it must lie in the same folder the
// setters write to. Calls are logged before the case, so failing ones are recorded too. Each
// ActiveState question moves one line from pending-states to active-state; once the list is empty,
// the last state stays.
constexpr const char* kScript = R"script(#!/bin/bash
dir="$(dirname "$0")"
echo "$*" >> "$dir/calls"
active() {
  if [ -s "$dir/pending-states" ]; then
    head -n 1 "$dir/pending-states" > "$dir/active-state"
    sed -i 1d "$dir/pending-states"
  fi
  cat "$dir/active-state" 2>/dev/null || echo inactive
}
case "$1" in
  show)
    case "$2" in
      --property=Version)
        if [ -e "$dir/no-manager" ]; then
          echo "System has not been booted with systemd as init system (PID 1). Can't operate." >&2
          exit 1
        fi
        echo 252 ;;
      --property=LoadState)
        if [ -e "$dir/units/kavrin.service" ] || [ -e "$dir/packaged" ]; then echo loaded; else echo not-found; fi ;;
      --property=ActiveState) active ;;
    esac ;;
  start)
    if [ -e "$dir/start-fails" ]; then
      echo "Job for kavrin.service failed because the control process exited with error code." >&2
      exit 1
    fi
    echo active > "$dir/active-state" ;;
  enable)
    # An existing link stays as it is, as systemctl leaves it.
    wants="$dir/units/multi-user.target.wants"
    mkdir -p "$wants"
    if [ ! -L "$wants/kavrin.service" ]; then
      if [ -e "$dir/units/kavrin.service" ]; then ln -s "$dir/units/kavrin.service" "$wants/kavrin.service"
      else ln -s "$dir/packaged" "$wants/kavrin.service"; fi
    fi ;;
  disable) rm -f "$dir/units/multi-user.target.wants/kavrin.service" ;;
  stop)
    if [ -e "$dir/after-stop" ]; then cp "$dir/after-stop" "$dir/pending-states"
    else printf 'deactivating\ndeactivating\ninactive\n' > "$dir/pending-states"; fi ;;
esac
exit 0
)script";

} // namespace

FakeSystemctl::FakeSystemctl()
{
    const std::string script = m_folder / "systemctl";
    WriteTextFile(script, kScript);
    // Without the execute bit the script could not be started as a program.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::filesystem::create_directories(UnitFolder());
    for (const char* name : {"KAVRIN_SYSTEMCTL", "KAVRIN_UNIT_DIR"}) {
        const char* old = std::getenv(name);
        // The old value is saved before setenv replaces it. nullopt marks a variable that was not
        // set, which differs from one set to an empty text, so that the destructor can unset it
        // again.
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    }
    ::setenv("KAVRIN_SYSTEMCTL", script.c_str(), 1);
    ::setenv("KAVRIN_UNIT_DIR", UnitFolder().c_str(), 1);
}

FakeSystemctl::~FakeSystemctl()
{
    for (const auto& [name, value] : m_saved) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

std::vector<std::string> FakeSystemctl::Calls() const
{
    std::vector<std::string> calls;
    std::istringstream in(ReadTextFile(m_folder / "calls"));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

std::string FakeSystemctl::UnitText() const { return ReadTextFile(UnitFile()); }

// States still pending from a "stop" replace this one at the next ActiveState question.
void FakeSystemctl::SetActiveState(const std::string& state) { WriteTextFile(m_folder / "active-state", state + "\n"); }

// Takes effect at the next "stop", which copies the list. With {"deactivating", "failed"} the
// first question after it gets "deactivating", the second and all later ones "failed". An empty
// list leaves the state as it was before the stop.
void FakeSystemctl::SetStatesAfterStop(const std::vector<std::string>& states)
{
    std::string text;
    for (const auto& s : states)
        text += s + "\n";
    WriteTextFile(m_folder / "after-stop", text);
}

// The script tests only whether the file exists, not its content. Nothing here removes it, so a
// condition once set holds for the object's remaining life.
void FakeSystemctl::Touch(const std::string& name) const { WriteTextFile(m_folder / name, "\n"); }
void FakeSystemctl::SetManagerUnreachable() { Touch("no-manager"); }
void FakeSystemctl::SetStartFails() { Touch("start-fails"); }
void FakeSystemctl::SetPackagedUnit() { Touch("packaged"); }

} // namespace kavrin::test
