// The console window's widgets, built directly in GTK 3: the RX, TX and CFG
// pages in the order a reader (and Tab) goes through them.
#pragma once

#include <gtk/gtk.h>

#include "console/view_model.h"

namespace talvik::gtk_view {

// The widgets the window binds to the view-model; the window owns them all.
struct ConsoleWidgets {
    GtkWidget* window = nullptr;
    GtkWidget* notebook = nullptr;
    // RX
    GtkWidget* panel = nullptr;  // paints the panel colour under the RX items
    GtkWidget* myCapcode = nullptr;
    GtkWidget* callerId = nullptr;
    GtkWidget* frequency = nullptr;
    GtkWidget* ack = nullptr;
    GtkWidget* status = nullptr;
    // TX
    GtkWidget* destination = nullptr;
    GtkWidget* payload = nullptr;
    GtkWidget* transmit = nullptr;
    // CFG
    GtkWidget* squelch = nullptr;
    GtkWidget* secret = nullptr;
    GtkWidget* siteLink = nullptr;
    GtkWidget* manualLink = nullptr;
    GtkWidget* about = nullptr;
    // The TX and CFG pages' places in the notebook, empty until they are
    // built (buildHiddenPages).
    GtkWidget* txHolder = nullptr;
    GtkWidget* cfgHolder = nullptr;
};

// The fixed-size window with its three tabs, showing the values given. The
// pages not on show are left empty: a notebook sizes and styles every page
// it holds, which held the first frame back by about a third of a bare GTK
// window's start-up (measured with bench/side_by_side.py's probe).
ConsoleWidgets buildConsoleWidgets(const console::ConsoleValues& values);

// Fills the TUNING selector with the values' entries and selects theirs.
void fillFrequencySelector(GtkWidget* selector, const console::ConsoleValues& values);
// Builds the TX and CFG pages into their places; false when they were
// built already.
bool buildHiddenPages(ConsoleWidgets& widgets, const console::ConsoleValues& values);

// The About dialog's content: heading, maker and link, centred. The link
// is returned through `link`.
GtkWidget* buildAboutContent(const console::AboutTexts& texts, GtkWidget** link);

// A page's items from top to bottom with the standard spacing between them.
GtkWidget* newPageBox();

// The focus in an entry with the cursor after its text: nothing selected,
// so the next key adds to the text rather than replacing it.
void focusAtEnd(GtkWidget* entry);

}  // namespace talvik::gtk_view
