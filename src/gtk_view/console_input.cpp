// The console window's signal handlers: the user's input becomes the
// model's intents, and the panel is drawn in the model's colour. Widgets are
// set from the model's values only by refresh() (console_window.cpp).
#include "gtk_view/console_window.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "gtk_view/pages.h"

namespace talvik::gtk_view {

using console::ConsoleModel;
using console::Tab;

namespace {

ConsoleModel& modelOf(gpointer data) { return static_cast<ConsoleWindow*>(data)->model(); }

std::string entryText(GtkWidget* entry) { return gtk_entry_get_text(GTK_ENTRY(entry)); }

void onDestinationChanged(GtkEditable* e, gpointer data) {
    modelOf(data).setDestination(entryText(GTK_WIDGET(e)));
}

void onPayloadChanged(GtkEditable* e, gpointer data) {
    modelOf(data).setPayload(entryText(GTK_WIDGET(e)));
}

// The squelch box and the secret entry report both together.
void onSquelchInput(GtkWidget*, gpointer data) {
    auto* view = static_cast<ConsoleWindow*>(data);
    const ConsoleWidgets& w = view->widgets();
    view->model().setSquelch(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(w.squelch)),
                             entryText(w.secret));
}

// Enter in a TX entry presses TRANSMIT itself. GTK's own default widget is
// not relied on: it moves with the focus (a clicked button becomes the
// default), and Enter pressed nothing any more once TRANSMIT was clicked.
void onTransmit(GtkWidget*, gpointer data) { modelOf(data).transmit(); }

void onAck(GtkButton*, gpointer data) { modelOf(data).ack(); }

// Enter in CAPCODE goes on to PAYLOAD: it sends nothing (a PING sent by the
// habit of Enter for "next field" would ring the other end for minutes).
void onDestinationActivate(GtkEntry*, gpointer data) {
    focusAtEnd(static_cast<ConsoleWindow*>(data)->widgets().payload);
}

// The status line opens PAGES: a click that selected nothing, or Enter.
gboolean onStatusClick(GtkWidget* status, GdkEventButton* event, gpointer data) {
    if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (gtk_label_get_selection_bounds(GTK_LABEL(status), nullptr, nullptr)) return FALSE;
    modelOf(data).showPages();
    return FALSE;
}

gboolean onStatusKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    switch (event->keyval) {
        case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_ISO_Enter: case GDK_KEY_space:
            modelOf(data).showPages();
            return TRUE;
        default: return FALSE;
    }
}

void onAbout(GtkButton*, gpointer data) { modelOf(data).showAbout(); }

// Typing, pasting, dropping and input methods all insert through here: the
// payload takes only the whole characters that still fit in one datagram.
void onPayloadInsert(GtkEditable* editable, const gchar* text, gint length, gint* position,
                     gpointer data) {
    const std::string_view insertion(text, length < 0 ? std::strlen(text)
                                                      : static_cast<std::size_t>(length));
    const std::size_t current = std::strlen(gtk_entry_get_text(GTK_ENTRY(editable)));
    const std::string_view fits = modelOf(data).fittingPayload(current, insertion);
    if (fits.size() == insertion.size()) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
    if (fits.empty()) return;
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(onPayloadInsert), data);
    gtk_editable_insert_text(editable, fits.data(), static_cast<gint>(fits.size()), position);
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(onPayloadInsert), data);
}

// The links open through the application; GTK's own opening is stopped.
gboolean onSiteLink(GtkLinkButton*, gpointer data) {
    modelOf(data).openSite();
    return TRUE;
}

gboolean onManualLink(GtkLinkButton*, gpointer data) {
    modelOf(data).openManual();
    return TRUE;
}

// The selector: "changed" covers a new entry chosen by any means; choosing
// the entry already shown from the pop-up emits no "changed", so the menu's
// own activation (after GTK's handler) tunes to it again.
void onFrequencyChanged(GtkComboBox* combo, gpointer data) {
    auto* view = static_cast<ConsoleWindow*>(data);
    view->changedSinceActivate = true;
    const int index = gtk_combo_box_get_active(combo);
    if (index >= 0) view->model().tune(index);
}

// A pop-up opens: what changed before it does not count for its choice.
void onFrequencyPopup(GObject* combo, GParamSpec*, gpointer data) {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    if (shown) static_cast<ConsoleWindow*>(data)->changedSinceActivate = false;
}

// After GTK's own handler: a choice that changed nothing is a re-selection.
void onFrequencyMenuActivate(GtkWidget*, const gchar* path, gpointer data) {
    auto* view = static_cast<ConsoleWindow*>(data);
    if (!path || std::exchange(view->changedSinceActivate, false)) return;
    view->model().tune(std::atoi(path));
}

// Whoever turns the page, the user or the program, it has its content.
void onSwitchingPage(GtkNotebook*, GtkWidget*, guint, gpointer data) {
    static_cast<ConsoleWindow*>(data)->buildHiddenPages();
}

// After GTK's own handler, so the notebook shows the page already.
void onSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
    modelOf(data).selectTab(static_cast<Tab>(page));
}

// Ctrl+L opens PAGES; Ctrl+R replies to the newest page.
gboolean onControlKey(guint key, ConsoleWindow& view) {
    switch (key) {
        case GDK_KEY_l: case GDK_KEY_L: view.model().showPages(); return TRUE;
        case GDK_KEY_r: case GDK_KEY_R:
            if (!view.model().reply()) gtk_widget_error_bell(GTK_WIDGET(view.window()));
            return TRUE;
        default: return FALSE;
    }
}

// Alt+1, Alt+2 and Alt+3 bring the RX, TX and CFG tabs forward, Alt+2 with
// the focus in CAPCODE; Alt+A is ACK's, from any tab.
gboolean onAltKey(guint key, ConsoleWindow& view) {
    switch (key) {
        case GDK_KEY_1: case GDK_KEY_KP_1: view.model().selectTab(Tab::Rx); return TRUE;
        case GDK_KEY_2: case GDK_KEY_KP_2:
            view.model().selectTab(Tab::Tx);
            view.buildHiddenPages();
            focusAtEnd(view.widgets().destination);
            return TRUE;
        case GDK_KEY_3: case GDK_KEY_KP_3: view.model().selectTab(Tab::Cfg); return TRUE;
        case GDK_KEY_a: case GDK_KEY_A: return view.model().ack();
        default: return FALSE;
    }
}

gboolean onWindowKey(GtkWidget* window, GdkEventKey* event, gpointer data) {
    auto& view = *static_cast<ConsoleWindow*>(data);
    const auto mods =
        static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
    if (mods == GDK_CONTROL_MASK) return onControlKey(event->keyval, view);
    if (mods == GDK_MOD1_MASK) return onAltKey(event->keyval, view);
    // Keys typed into an entry: a page that comes now keeps away from them.
    if (!event->is_modifier && GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(window)))) {
        view.model().noteTyping();
    }
    return FALSE;
}

// Typing means keys in the entry that has the focus now.
void onFocusMoved(GtkWindow*, GtkWidget* focus, gpointer data) {
    if (!focus || !GTK_IS_ENTRY(focus)) modelOf(data).stopTyping();
}

void onWindowActive(GObject* window, GParamSpec*, gpointer) {
    // The user has come: the window need not ask for attention any more.
    if (gtk_window_is_active(GTK_WINDOW(window))) {
        gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    }
}

gboolean onPanelDraw(GtkWidget* panel, cairo_t* cr, gpointer data) {
    const console::Rgba fill = modelOf(data).values().panel;
    cairo_set_source_rgba(cr, fill.r / 255.0, fill.g / 255.0, fill.b / 255.0, fill.a / 255.0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(panel),
                    gtk_widget_get_allocated_height(panel));
    cairo_fill(cr);
    return FALSE;  // the items draw over it
}

void onAboutResponse(GtkDialog*, gint, gpointer data) { modelOf(data).closeAbout(); }

void connect(GtkWidget* w, const char* signal, GCallback handler, ConsoleWindow* view) {
    g_signal_connect(w, signal, handler, view);
}

// Closed by the user, the window manager or a quit signal alike.
void onDestroyed(GtkWidget*, gpointer data) { static_cast<ConsoleWindow*>(data)->forgetWidgets(); }

}  // namespace

void ConsoleWindow::connectHiddenPagesInput() {
    connect(w_.destination, "changed", G_CALLBACK(onDestinationChanged), this);
    connect(w_.payload, "insert-text", G_CALLBACK(onPayloadInsert), this);
    connect(w_.payload, "changed", G_CALLBACK(onPayloadChanged), this);
    connect(w_.destination, "activate", G_CALLBACK(onDestinationActivate), this);
    connect(w_.payload, "activate", G_CALLBACK(onTransmit), this);
    connect(w_.transmit, "clicked", G_CALLBACK(onTransmit), this);
    connect(w_.squelch, "toggled", G_CALLBACK(onSquelchInput), this);
    connect(w_.secret, "changed", G_CALLBACK(onSquelchInput), this);
    connect(w_.siteLink, "activate-link", G_CALLBACK(onSiteLink), this);
    connect(w_.manualLink, "activate-link", G_CALLBACK(onManualLink), this);
    connect(w_.about, "clicked", G_CALLBACK(onAbout), this);
}

// The window, its tabs and the RX page: what the first frame shows.
void ConsoleWindow::connectWindowInput() {
    connect(w_.ack, "clicked", G_CALLBACK(onAck), this);
    connect(w_.status, "button-release-event", G_CALLBACK(onStatusClick), this);
    connect(w_.status, "key-press-event", G_CALLBACK(onStatusKey), this);
    frequencyChanged_ = g_signal_connect(w_.frequency, "changed", G_CALLBACK(onFrequencyChanged),
                                         this);
    connect(w_.frequency, "notify::popup-shown", G_CALLBACK(onFrequencyPopup), this);
    // The pop-up menu is attached to the combo box; its "menu-activate"
    // comes for every choice, the entry already shown included.
    for (GList* m = gtk_menu_get_for_attach_widget(w_.frequency); m; m = m->next) {
        if (g_signal_lookup("menu-activate", G_OBJECT_TYPE(m->data)) != 0) {
            g_signal_connect_after(m->data, "menu-activate", G_CALLBACK(onFrequencyMenuActivate),
                                   this);
        }
    }
    connect(w_.notebook, "switch-page", G_CALLBACK(onSwitchingPage), this);
    g_signal_connect_after(w_.notebook, "switch-page", G_CALLBACK(onSwitchPage), this);
    connect(w_.window, "key-press-event", G_CALLBACK(onWindowKey), this);
    connect(w_.window, "notify::is-active", G_CALLBACK(onWindowActive), this);
    connect(w_.window, "destroy", G_CALLBACK(onDestroyed), this);
    g_signal_connect_after(w_.window, "set-focus", G_CALLBACK(onFocusMoved), this);
    connect(w_.panel, "draw", G_CALLBACK(onPanelDraw), this);
}

// The About dialog's link and its one button.
void ConsoleWindow::connectAboutInput(GtkWidget* dialog, GtkWidget* link) {
    connect(link, "activate-link", G_CALLBACK(onSiteLink), this);
    connect(dialog, "response", G_CALLBACK(onAboutResponse), this);
}

}  // namespace talvik::gtk_view
