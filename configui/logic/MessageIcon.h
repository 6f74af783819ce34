// The kind of a message box: its icon and how it is announced.
#pragma once

namespace kavrin::configui {

enum class MessageIcon { Information, Warning, Error };

} // namespace kavrin::configui
