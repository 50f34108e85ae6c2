// The program's look: GTK's built-in Adwaita in its dark variant whatever the
// desktop's theme, and one style sheet of our own for the window's ground and
// the monospace and bold texts.
#pragma once

#include <gtk/gtk.h>

namespace talvik::gtk_view {

// Before GTK starts: the desktop's GTK_THEME would override the theme below.
void keepOwnTheme();
// Once GTK has started: the dark Adwaita and our style sheet for the screen.
void applyStyle();
// The style classes of the console's text styles.
void addTextStyle(GtkWidget* widget, bool bold, bool monospace);

}  // namespace talvik::gtk_view
