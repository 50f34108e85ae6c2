// The window's widgets, page by page. Texts that come from the network go
// through shownText; the fixed texts are the program's own.
#include "gtk_view/pages.h"

#include "console/identity.h"
#include "gtk_view/cut_label.h"
#include "gtk_view/style.h"
#include "gtk_view/window_system.h"

namespace talvik::gtk_view {

using console::ConsoleValues;

namespace {

// The standard spacing between a box's items and around a page's content.
constexpr int kSpacing = 6;
constexpr int kMargin = 12;
constexpr int kDialogWidth = 240;

enum class Align { Leading, Center };
struct Look {
    Align align = Align::Leading;
    bool bold = false;
    bool mono = false;
};
constexpr Look kLeading{};
constexpr Look kMono{Align::Center, false, true};
constexpr Look kBoldMono{Align::Center, true, true};

GtkWidget* newLabel(const std::string& text, Look look, bool inWindow = true) {
    GtkWidget* g = gtk_label_new(text.c_str());
    GtkLabel* label = GTK_LABEL(g);
    gtk_label_set_xalign(label, look.align == Align::Center ? 0.5f : 0.0f);
    if (look.align == Align::Center) gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
    addTextStyle(g, look.bold, look.mono);
    if (inWindow) cutLongText(g);
    return g;
}

void add(GtkWidget* box, GtkWidget* item) { gtk_box_pack_start(GTK_BOX(box), item, FALSE, FALSE, 0); }

// Takes an equal share of the height its box has left over.
void addSpacer(GtkWidget* box) {
    GtkWidget* spacer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_vexpand(spacer, TRUE);
    gtk_box_pack_start(GTK_BOX(box), spacer, TRUE, TRUE, 0);
}

// A label tied to the control it names: screen readers read the label as
// the control's name, and the relation both ways.
void addNamingLabel(GtkWidget* box, const char* name, GtkWidget* control) {
    GtkWidget* label = newLabel(name, kLeading);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    atk_object_set_name(gtk_widget_get_accessible(control), name);
    add(box, label);
}

// A caption over a selectable value: screen readers read the value with its
// caption ("MY CAPCODE", not a bare number).
void relateCaption(GtkWidget* caption, GtkWidget* value) {
    AtkObject* c = gtk_widget_get_accessible(caption);
    AtkObject* v = gtk_widget_get_accessible(value);
    atk_object_add_relationship(v, ATK_RELATION_LABELLED_BY, c);
    atk_object_add_relationship(c, ATK_RELATION_LABEL_FOR, v);
}

// Entries start named by their placeholder; a naming label renames them.
GtkWidget* newEntry(const char* placeholder, bool mono) {
    GtkWidget* g = gtk_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(g), placeholder);
    if (mono) addTextStyle(g, false, true);
    // Enter is the window's own (the TX entries send); GTK's activation of
    // its default widget would send a second time.
    gtk_entry_set_activates_default(GTK_ENTRY(g), FALSE);
    atk_object_set_name(gtk_widget_get_accessible(g), placeholder);
    return g;
}

GtkWidget* newLink(const std::string& text, const std::string& url) {
    GtkWidget* g = gtk_link_button_new_with_label(url.c_str(), text.c_str());
    gtk_widget_set_halign(g, GTK_ALIGN_CENTER);
    atk_object_set_role(gtk_widget_get_accessible(g), ATK_ROLE_LINK);
    return g;
}

}  // namespace

void fillFrequencySelector(GtkWidget* selector, const ConsoleValues& v) {
    gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(selector));
    for (const auto& entry : v.frequencies) {
        gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(selector),
                                       console::shownText(entry).c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(selector), v.frequency);
}

namespace {

GtkWidget* newFrequencySelector(const ConsoleValues& v) {
    GtkWidget* g = gtk_combo_box_text_new();
    // Long entries (interface names come from the system) are cut, not
    // allowed to widen the window.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(g));
    for (GList* c = cells; c; c = c->next) {
        g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
    }
    g_list_free(cells);
    fillFrequencySelector(g, v);
    return g;
}

// The panel is painted under the RX items by their own box: a GtkOverlay
// would do too, but GTK would then take the pointer over a label (for its
// tooltip) to be over the panel drawn below it.
GtkWidget* buildRxPage(ConsoleWidgets& w, const ConsoleValues& v) {
    w.panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_app_paintable(w.panel, TRUE);
    GtkWidget* box = newPageBox();
    gtk_box_pack_start(GTK_BOX(w.panel), box, TRUE, TRUE, 0);
    addSpacer(box);
    GtkWidget* mine = newLabel("MY CAPCODE", kMono);
    add(box, mine);
    w.myCapcode = newLabel(console::shownText(v.myCapcode), kBoldMono);
    gtk_label_set_selectable(GTK_LABEL(w.myCapcode), TRUE);
    relateCaption(mine, w.myCapcode);
    add(box, w.myCapcode);
    addSpacer(box);
    GtkWidget* caller = newLabel("CALLER ID", kMono);
    add(box, caller);
    w.callerId = newLabel(console::shownText(v.callerId), kMono);
    gtk_label_set_selectable(GTK_LABEL(w.callerId), TRUE);
    relateCaption(caller, w.callerId);
    add(box, w.callerId);
    addSpacer(box);
    w.frequency = newFrequencySelector(v);
    addNamingLabel(box, "TUNING", w.frequency);
    add(box, w.frequency);
    addSpacer(box);
    // Alt+A, which stray typing cannot hit; the text shown stays "ACK".
    w.ack = gtk_button_new_with_mnemonic("_ACK");
    gtk_style_context_add_class(gtk_widget_get_style_context(w.ack), "suggested-action");
    add(box, w.ack);
    w.status = newLabel(console::shownText(v.status), kMono);
    // A status bar: screen readers speak its text when it changes.
    atk_object_set_role(gtk_widget_get_accessible(w.status), ATK_ROLE_STATUSBAR);
    // Focusable: a click on it, or Enter, opens PAGES (console_window.cpp).
    gtk_label_set_selectable(GTK_LABEL(w.status), TRUE);
    add(box, w.status);
    addSpacer(box);
    return w.panel;
}

GtkWidget* buildTxPage(ConsoleWidgets& w) {
    GtkWidget* box = newPageBox();
    addSpacer(box);
    w.destination = newEntry("(XXX) XXX-XXXX or IP addr", true);
    addNamingLabel(box, "CAPCODE", w.destination);
    add(box, w.destination);
    w.payload = newEntry("MESSAGE (DEFAULT: PING)", true);
    addNamingLabel(box, "PAYLOAD", w.payload);
    add(box, w.payload);
    addSpacer(box);
    w.transmit = gtk_button_new_with_label("TRANSMIT");
    add(box, w.transmit);
    addSpacer(box);
    return box;
}

GtkWidget* buildCfgPage(ConsoleWidgets& w, const ConsoleValues& v) {
    GtkWidget* box = newPageBox();
    addSpacer(box);
    add(box, newLabel("SECURITY SETTINGS", kLeading));
    w.squelch = gtk_check_button_new_with_label("ENABLE SQUELCH (FILTER)");
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.squelch), v.squelchOn);
    add(box, w.squelch);
    w.secret = newEntry("SHARED SECRET KEY", false);
    gtk_entry_set_visibility(GTK_ENTRY(w.secret), FALSE);
    gtk_entry_set_text(GTK_ENTRY(w.secret), v.secret.c_str());
    gtk_entry_set_input_purpose(GTK_ENTRY(w.secret), GTK_INPUT_PURPOSE_PASSWORD);
    gtk_widget_set_sensitive(w.secret, v.squelchOn);
    add(box, w.secret);
    addSpacer(box);
    add(box, newLabel(console::Version + " // BRUTALIST", kMono));
    add(box, newLabel("by ORVANE", kMono));
    w.siteLink = newLink(console::makerDomain(), console::makerHomePage());
    add(box, w.siteLink);
    w.manualLink = newLink("USER MANUAL", console::manualPage());
    add(box, w.manualLink);
    w.about = gtk_button_new_with_label("ABOUT");
    add(box, w.about);
    return box;
}

void addPage(GtkWidget* notebook, GtkWidget* page, const char* title) {
    gtk_notebook_append_page(GTK_NOTEBOOK(notebook), page, gtk_label_new(title));
}

}  // namespace

GtkWidget* newPageBox() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
    gtk_container_set_border_width(GTK_CONTAINER(box), kMargin);
    return box;
}

void focusAtEnd(GtkWidget* entry) {
    gtk_widget_grab_focus(entry);
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
}

ConsoleWidgets buildConsoleWidgets(const ConsoleValues& v) {
    ConsoleWidgets w;
    w.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w.window), "TALVIK");
    gtk_style_context_add_class(gtk_widget_get_style_context(w.window), "talvik");
    w.notebook = gtk_notebook_new();
    setFixedContentSize(GTK_WINDOW(w.window), w.notebook, console::kWindowWidth,
                        console::kWindowHeight);
    addPage(w.notebook, buildRxPage(w, v), "RX");
    w.txHolder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    addPage(w.notebook, w.txHolder, "TX");
    w.cfgHolder = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    addPage(w.notebook, w.cfgHolder, "CFG");
    gtk_container_add(GTK_CONTAINER(w.window), w.notebook);
    gtk_widget_show_all(w.notebook);
    gtk_widget_set_visible(w.ack, v.ackShown);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(w.notebook), static_cast<int>(v.tab));
    return w;
}

bool buildHiddenPages(ConsoleWidgets& w, const ConsoleValues& v) {
    if (w.transmit) return false;
    GtkWidget* tx = buildTxPage(w);
    gtk_box_pack_start(GTK_BOX(w.txHolder), tx, TRUE, TRUE, 0);
    GtkWidget* cfg = buildCfgPage(w, v);
    gtk_box_pack_start(GTK_BOX(w.cfgHolder), cfg, TRUE, TRUE, 0);
    // Enter in either TX entry presses TRANSMIT (the window handles it).
    gtk_widget_set_can_default(w.transmit, TRUE);
    gtk_window_set_default(GTK_WINDOW(w.window), w.transmit);
    gtk_widget_show_all(tx);
    gtk_widget_show_all(cfg);
    return true;
}

GtkWidget* buildAboutContent(const console::AboutTexts& texts, GtkWidget** link) {
    GtkWidget* box = newPageBox();
    add(box, newLabel(texts.heading, kBoldMono, false));
    add(box, newLabel(texts.maker, kMono, false));
    *link = newLink(texts.domain, texts.homePage);
    add(box, *link);
    // Wide enough for its title and texts at a glance.
    gtk_widget_set_size_request(box, kDialogWidth, -1);
    gtk_widget_show_all(box);
    return box;
}

}  // namespace talvik::gtk_view
