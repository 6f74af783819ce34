// DailyMessageCounter: the running number that names message files
// ("%0.4d%0.2d%0.2d%0.8d.msg": the counter's date, then the counter) and
// the unique part of the MIME boundaries the service builds. It lives in
// the registry key SOFTWARE\Kavrin\Globals ("Global_Message_Num", "Day",
// "Month", "Year"), read once per process: a new day found at that first
// read starts the count again at 1 under today's date; afterwards the
// process keeps numbering under the date it started with.
#pragma once

#include <string>

namespace kavrin {

// Advances the counter (under the numbering lock) and returns the name
// without ".msg". With skipExistingFiles, numbers whose "<name>.msg" is
// already in the working directory are passed over, so a new message never
// takes the name of a file it does not own.
std::string TakeMessageNumber(bool skipExistingFiles);

// Forgets what the process has read, so that the next number reads the
// registry again (for a registry that was switched, and for tests).
void ResetMessageNumbering();

} // namespace kavrin
