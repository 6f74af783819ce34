// CycleKind: what a mail cycle does. A whole cycle fetches every mailbox and
// delivers; a delivery-only cycle skips the fetch (and always runs the
// antivirus update check). The administrator's "t" and "v" commands ask for
// the one and the other. It lives in core because the log sink's trigger,
// which every layer calls, names it.
#pragma once

namespace kavrin {

enum class CycleKind {
    WithFetch,   // the whole cycle ("t")
    DeliverOnly, // without the mailbox fetch ("v")
};

} // namespace kavrin
