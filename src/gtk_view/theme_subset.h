// The part of the theme's style sheet that can style this program's widgets.
//
// Adwaita styles every widget GTK has, and parsing the whole sheet is most
// of what GTK does before a window can show. The console makes a handful of
// widget kinds; the rules for the others (tree views, sliders, sidebars,
// file choosers...) can never match, so they are left out before GTK parses
// the sheet. Toolkit-free: plain text in, plain text out.
#pragma once

#include <string>
#include <string_view>

namespace talvik::gtk_view {

// Whether one selector could match some widget of this program: false when
// it needs a widget kind (CSS node name) or a style class that no window of
// the program ever holds. What :not(...) names does not count: it widens a
// selector, never narrows it.
bool selectorMayMatch(std::string_view selector);

// `css` with each rule's selector list cut to the selectors that may match,
// and the rules left with none dropped. At-rules (colours, animations) stay
// as they are. The subset is loaded from memory, so relative url()s are
// made absolute against `base`, the sheet's own folder ending in '/'. Text
// that cannot be read as rules is kept whole from that point on.
std::string themeSubset(std::string_view css, std::string_view base);

}  // namespace talvik::gtk_view
