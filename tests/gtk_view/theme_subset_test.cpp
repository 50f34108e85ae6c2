// The cut of the theme's style sheet: which selectors may match a widget of
// the program, and what is kept of a sheet. (That the cut draws every scene
// as the whole theme does is the program test ThemeCutTest.)
#include "gtk_view/theme_subset.h"

#include <gtest/gtest.h>

#include <string>

namespace talvik::gtk_view {
namespace {

struct SelectorCase {
    const char* selector;
    bool mayMatch;
};

TEST(ThemeSubset, SelectorsNamingAbsentWidgetsCannotMatch) {
    const SelectorCase cases[] = {
        {"button.suggested-action", true},
        {"notebook > header.top > tabs > tab:checked", true},
        {"combobox button.combo cellview", true},
        {"window.background:backdrop", true},
        {"headerbar .title", true},  // the About dialog may have a header bar
        {"scrollbar slider", true},  // in the emoji chooser
        {"entry progress", true},
        {"menuitem > radio", true},  // the entry menu's input methods
        {"row:selected", true},
        {"*", true},
        {"treeview.view", false},
        {"scale slider", false},
        {"progressbar progress", false},
        {"radiobutton radio", false},
        {"spinbutton:not(.vertical) entry", false},
        {"popover .selection-mode", false},
        {"window  >  paned", false},
        {"button.destructive-action:hover", false},
        // What :not() names is not needed: it widens the selector.
        {"button:not(.destructive-action)", true},
        {"entry:not(:disabled):not(.spinbutton)", true},
        // A class named like an absent widget is not that widget.
        {"label.scale", true},
        {"button.switch", true},
        {"checkbutton.treeview-like", true},
    };
    for (const SelectorCase& c : cases) {
        EXPECT_EQ(selectorMayMatch(c.selector), c.mayMatch) << c.selector;
    }
}

struct SheetCase {
    const char* name;
    const char* css;
    const char* kept;
};

TEST(ThemeSubset, KeepsTheRulesThatMayMatch) {
    const SheetCase cases[] = {
        {"a list is cut to what may match", "treeview, entry , scale slider { color: red; }",
         "entry { color: red; }\n"},
        {"a rule left with nothing goes", "scale slider { min-width: 10px; }\nlabel { }",
         "label { }\n"},
        {"colours and animations stay",
         "@define-color bg #000;\n@keyframes spin { to { -gtk-icon-transform: rotate(1turn); } }",
         "@define-color bg #000;\n@keyframes spin { to { -gtk-icon-transform: rotate(1turn); } "
         "}\n"},
        {"comments between rules go", "/* { */ label { color: red; } /* treeview { } */",
         "label { color: red; }\n"},
        {"a comment's words are not names", "entry /* treeview */, scale { }", "entry { }\n"},
        {"a brace in a string is not the block's end",
         "label { font-family: \"a}b\"; } treeview { }", "label { font-family: \"a}b\"; }\n"},
        {"relative urls are resolved",
         "check { -gtk-icon-source: -gtk-scaled(url(\"assets/a.png\"), url('assets/a@2.png')); }",
         "check { -gtk-icon-source: -gtk-scaled(url(\"res:///t/assets/a.png\"), "
         "url('res:///t/assets/a@2.png')); }\n"},
        {"absolute urls stay",
         "check { background-image: url(\"resource:///x/a.png\"), url(/usr/a.png); }",
         "check { background-image: url(\"resource:///x/a.png\"), url(/usr/a.png); }\n"},
        // Text that is not rules is handed to GTK as it came, from there on.
        {"a stray brace keeps the rest", "label { } } treeview { }", "label { }\n} treeview { }"},
        {"an open block keeps the rest", "label { } treeview { color: red;",
         "label { }\ntreeview { color: red;"},
        {"an open comment ends the sheet", "label { } /* treeview { }", "label { }\n"},
        {"an empty sheet", "", ""},
    };
    for (const SheetCase& c : cases) {
        EXPECT_EQ(themeSubset(c.css, "res:///t/"), c.kept) << c.name;
    }
}

}  // namespace
}  // namespace talvik::gtk_view
