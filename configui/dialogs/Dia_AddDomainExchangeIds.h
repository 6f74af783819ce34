// The control ids of the domain replacement dialog: its widgets are named after them,
// and the code and the tests find the widgets by them.
#pragma once

namespace kavrin::configui::DomainExchangeId {

inline constexpr int Old = 1032;
inline constexpr int New = 1033;

} // namespace kavrin::configui::DomainExchangeId
