// Labels whose text may be longer than the fixed-size window is wide.
#pragma once

#include <gtk/gtk.h>

#include <string>

namespace talvik::gtk_view {

// Cuts the label's long texts with an ellipsis; the whole text shows,
// wrapped, in a tooltip just above the label.
void cutLongText(GtkWidget* label);
// Sets the text of a label made with cutLongText, if it changed.
void setCutText(GtkWidget* label, const std::string& text);

}  // namespace talvik::gtk_view
