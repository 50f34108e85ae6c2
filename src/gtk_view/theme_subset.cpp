#include "gtk_view/theme_subset.h"

#include <algorithm>
#include <iterator>

namespace talvik::gtk_view {

namespace {

// Widget kinds the program never makes, by their CSS node names, with the
// widgets GTK builds inside the ones it does make (the combo box's pop-up,
// the entries' menus and emoji chooser, the dialog's header bar) left off.
// A new kind of control in the console takes its names off this list.
constexpr std::string_view kAbsentNodes[] = {
    "actionbar",     "assistant",   "calendar",          "colorchooser",  "colorswatch",
    "expander",      "filechooser", "filechooserbutton", "fontchooser",   "iconview",
    "infobar",       "levelbar",    "menubar",           "messagedialog", "paned",
    "placessidebar", "placesview",  "printdialog",       "progressbar",   "radiobutton",
    "scale",         "searchbar",   "spinbutton",        "stacksidebar",  "stackswitcher",
    "statusbar",     "switch",      "textview",          "toolbar",       "treeview",
};

// Style classes that only those widgets, or other programs, give.
constexpr std::string_view kAbsentClasses[] = {
    "app-notification", "content-view", "destructive-action", "inline-toolbar", "path-bar",
    "primary-toolbar",  "scale-popup",  "selection-mode",     "sidebar",        "stack-switcher",
};

constexpr auto npos = std::string_view::npos;

template <size_t N>
bool listed(const std::string_view (&list)[N], std::string_view name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

size_t nameEnd(std::string_view s, size_t i) {
    while (i < s.size() && isNameChar(s[i])) ++i;
    return i;
}

// One past the ')' that closes the '(' at `open`, or the end of `s`.
size_t parenEnd(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == '(') ++depth;
        if (s[i] == ')' && --depth == 0) return i + 1;
    }
    return s.size();
}

bool commentAt(std::string_view s, size_t i) {
    return i + 1 < s.size() && s[i] == '/' && s[i + 1] == '*';
}

// One past the end of the comment or string starting at `i`, or npos when
// it never ends.
size_t commentEnd(std::string_view s, size_t i) {
    const size_t close = s.find("*/", i + 2);
    return close == npos ? npos : close + 2;
}

size_t stringEnd(std::string_view s, size_t i) {
    const char quote = s[i];
    for (size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == '\\') {
            ++j;
        } else if (s[j] == quote) {
            return j + 1;
        }
    }
    return npos;
}

// The characters a scan stops at, as a table: the sheet is scanned once
// before the window can show, so the scan is kept to a few instructions a
// character.
struct Stops {
    bool at[256] = {};
    constexpr explicit Stops(std::string_view chars) {
        for (const char c : chars) at[static_cast<unsigned char>(c)] = true;
    }
};
constexpr Stops kInBlock("{}\"'/");
constexpr Stops kInPrelude("{};\"'/");

// The first of `stops` at or after `i` outside comments and strings; the
// size of `s` when there is none, npos when a comment or string never ends.
size_t findOutside(std::string_view s, size_t i, const Stops& stops) {
    while (true) {
        while (i < s.size() && !stops.at[static_cast<unsigned char>(s[i])]) ++i;
        if (i >= s.size()) return s.size();
        if (s[i] == '"' || s[i] == '\'') {
            i = stringEnd(s, i);
        } else if (s[i] == '/') {
            if (!commentAt(s, i)) {
                ++i;
                continue;
            }
            i = commentEnd(s, i);
        } else {
            return i;
        }
        if (i == npos) return npos;
    }
}

// One past the '}' that closes the block opening at `open`, or npos.
size_t blockEnd(std::string_view s, size_t open) {
    int depth = 0;
    for (size_t i = findOutside(s, open, kInBlock); i < s.size();
         i = findOutside(s, i + 1, kInBlock)) {
        if (s[i] == '{') ++depth;
        if (s[i] == '}' && --depth == 0) return i + 1;
    }
    return npos;
}

// Copies `text`, making each relative url() absolute against `base`.
void appendResolved(std::string& out, std::string_view text, std::string_view base) {
    size_t from = 0;
    for (size_t at = text.find("url("); at != npos; at = text.find("url(", from)) {
        size_t path = at + 4;
        while (path < text.size() && isSpace(text[path])) ++path;
        if (path < text.size() && (text[path] == '"' || text[path] == '\'')) ++path;
        out.append(text.substr(from, path - from));
        // A scheme ("resource:", "file:") or a leading '/' makes it absolute.
        const size_t stop = text.find_first_of(":/\"')", path);
        const bool relative = stop == npos || (text[stop] != ':' && stop != path);
        if (relative) out.append(base);
        from = path;
    }
    out.append(text.substr(from));
}

// The selectors of a rule's list that may match, joined again; empty when
// none may.
std::string selectorsThatMayMatch(std::string_view prelude) {
    // Comments out, so their words are not read as names.
    std::string list;
    if (prelude.find("/*") != npos) {
        for (size_t i = 0; i < prelude.size();) {
            if (commentAt(prelude, i)) {
                const size_t end = commentEnd(prelude, i);
                i = end == npos ? prelude.size() : end;
                list += ' ';
                continue;
            }
            list += prelude[i++];
        }
        prelude = list;
    }
    std::string kept;
    const std::string_view all(prelude);
    size_t start = 0;
    int depth = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
        const char c = i < all.size() ? all[i] : ',';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c != ',' || depth > 0) continue;
        std::string_view selector = all.substr(start, i - start);
        start = i + 1;
        while (!selector.empty() && isSpace(selector.front())) selector.remove_prefix(1);
        while (!selector.empty() && isSpace(selector.back())) selector.remove_suffix(1);
        if (selector.empty() || !selectorMayMatch(selector)) continue;
        if (!kept.empty()) kept += ", ";
        kept.append(selector);
    }
    return kept;
}

}  // namespace

bool selectorMayMatch(std::string_view selector) {
    // A node name stands at the start of the selector or after a combinator.
    bool atName = true;
    for (size_t i = 0; i < selector.size();) {
        const char c = selector[i];
        if (c == ':') {
            // A pseudo-class, with its argument: :not(.x) does not need .x.
            i = nameEnd(selector, i + 1);
            if (i < selector.size() && selector[i] == '(') i = parenEnd(selector, i);
            atName = false;
        } else if (c == '.' || c == '#') {
            const size_t end = nameEnd(selector, i + 1);
            if (c == '.' && listed(kAbsentClasses, selector.substr(i + 1, end - i - 1))) {
                return false;
            }
            i = end;
            atName = false;
        } else if (atName && isNameChar(c)) {
            const size_t end = nameEnd(selector, i);
            if (listed(kAbsentNodes, selector.substr(i, end - i))) return false;
            i = end;
            atName = false;
        } else {
            atName = isSpace(c) || c == '>' || c == '+' || c == '~';
            ++i;
        }
    }
    return true;
}

std::string themeSubset(std::string_view css, std::string_view base) {
    std::string out;
    out.reserve(css.size() / 2);
    size_t i = 0;
    while (i < css.size()) {
        if (isSpace(css[i])) {
            ++i;
            continue;
        }
        if (commentAt(css, i)) {
            i = commentEnd(css, i);
            if (i == npos) break;
            continue;
        }
        // The rule's prelude runs to its block, or to ';' for a statement
        // such as @define-color.
        const size_t j = findOutside(css, i, kInPrelude);
        if (j == npos || j >= css.size() || css[j] == '}') {
            appendResolved(out, css.substr(i), base);
            break;
        }
        if (css[j] == ';') {
            appendResolved(out, css.substr(i, j + 1 - i), base);
            out += '\n';
            i = j + 1;
            continue;
        }
        const size_t end = blockEnd(css, j);
        if (end == npos) {
            appendResolved(out, css.substr(i), base);
            break;
        }
        if (css[i] == '@') {
            appendResolved(out, css.substr(i, end - i), base);
            out += '\n';
        } else if (const std::string kept = selectorsThatMayMatch(css.substr(i, j - i));
                   !kept.empty()) {
            out += kept;
            out += ' ';
            appendResolved(out, css.substr(j, end - j), base);
            out += '\n';
        }
        i = end;
    }
    return out;
}

}  // namespace talvik::gtk_view
