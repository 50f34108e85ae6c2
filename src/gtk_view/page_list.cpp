// The PAGES dialog. Messages come from the network: they are shown through
// shownText, as on the status line, and never interpreted.
#include "gtk_view/page_list.h"

#include <string>

#include "gtk_view/style.h"

namespace talvik::gtk_view {

using console::LoggedPage;

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 360;
constexpr int kSpacing = 6;
// Positive because GTK's own response ids, such as GTK_RESPONSE_CLOSE, are negative: the two can't
// collide in onResponse.
constexpr int kReply = 1;

// What a screen reader says of a row: the whole page in one item.
std::string spokenPage(const LoggedPage& p, const std::string& shown) {
    // With time "12:04", caller "555" and text "HI" the name is "12:04 555: HI", or "NOT
    // ACKNOWLEDGED 12:04 555: HI" while the page waits for its ACK. The mark goes first so that it
    // is heard first.
    std::string name = p.time + " " + p.caller + ": " + shown;
    if (p.unacknowledged) name = "NOT ACKNOWLEDGED " + name;
    return name;
}

// The row comes back with a floating reference, which the list takes as it is added.
GtkWidget* newPageRow(const LoggedPage& p) {
    const std::string shown = console::shownText(p.message);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
    gtk_container_set_border_width(GTK_CONTAINER(box), kSpacing);
    // The alert's pages not acknowledged yet carry a mark.
    const std::string heading = p.time + "  " + p.caller + (p.unacknowledged ? "  \u2022" : "");
    GtkWidget* header = gtk_label_new(heading.c_str());
    gtk_label_set_xalign(GTK_LABEL(header), 0.0f);
    addTextStyle(header, true, true);
    GtkWidget* message = gtk_label_new(shown.c_str());
    GtkLabel* label = GTK_LABEL(message);
    gtk_label_set_xalign(label, 0.0f);
    gtk_label_set_line_wrap(label, TRUE);
    gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(label, 1);  // wraps at the dialog's width
    gtk_label_set_selectable(label, TRUE);    // select and copy
    // Tab goes from row to row; the text is selected with the pointer, or
    // reached by the keyboard through the row's name.
    gtk_widget_set_can_focus(message, FALSE);
    addTextStyle(message, false, true);
    gtk_box_pack_start(GTK_BOX(box), header, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 0);
    GtkWidget* row = gtk_list_box_row_new();
    gtk_container_add(GTK_CONTAINER(row), box);
    AtkObject* spoken = gtk_widget_get_accessible(row);
    atk_object_set_name(spoken, spokenPage(p, shown).c_str());
    atk_object_set_role(spoken, ATK_ROLE_LIST_ITEM);
    // refresh also adds rows after the dialog's own show_all has run, so each row has to show
    // itself.
    gtk_widget_show_all(row);
    return row;
}

// The row's index serves as the page's index in the model: refresh adds one row per page in the
// order of pages(), and this holds only while nothing sorts or filters the list. A null row, when
// nothing is selected, is ignored.
void replyTo(GtkListBoxRow* row, PageList& view) {
    if (row) view.model().reply(static_cast<std::size_t>(gtk_list_box_row_get_index(row)));
}

// Enter or a double click on a row.
void onRowActivated(GtkListBox*, GtkListBoxRow* row, gpointer data) {
    replyTo(row, *static_cast<PageList*>(data));
}

// Here data is the REPLY button, not the PageList as in the other handlers. GTK passes a null row
// when the selection goes away, which turns the button off.
void onRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
    GtkWidget* reply = static_cast<GtkWidget*>(data);
    gtk_widget_set_sensitive(reply, row != nullptr);
}

void onResponse(GtkDialog*, gint response, gpointer data) {
    auto& view = *static_cast<PageList*>(data);
    if (response == kReply) {
        replyTo(gtk_list_box_get_selected_row(view.list()), view);
        return;
    }
    // Close, Escape and the window's close button all end here, as anything but REPLY counts as
    // closing.
    view.model().closePages();
}

// Ctrl+C on a row copies its message, as received and shown.
gboolean onListKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& view = *static_cast<PageList*>(data);
    // The mask leaves out Caps Lock and Num Lock, so the shortcut works with either on; Caps Lock
    // is also why GDK_KEY_C is accepted. Ctrl+Shift+C doesn't match and goes on to GTK.
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    if (mods != GDK_CONTROL_MASK || (event->keyval != GDK_KEY_c && event->keyval != GDK_KEY_C)) {
        return FALSE;
    }
    GtkListBoxRow* row = gtk_list_box_get_selected_row(view.list());
    if (!row) return FALSE;
    const auto pages = view.model().pages();
    const auto index = static_cast<std::size_t>(gtk_list_box_row_get_index(row));
    // The rows are as old as the last refresh, while pages() is read now, so the index is checked
    // before use.
    if (index >= pages.size()) return FALSE;
    const std::string text = console::shownText(pages[index].message);
    gtk_clipboard_set_text(gtk_widget_get_clipboard(GTK_WIDGET(view.list()), GDK_SELECTION_CLIPBOARD),
                           text.c_str(), -1);
    return TRUE;
}

}  // namespace

PageList::PageList(GtkWindow* parent, console::ConsoleModel& model) : model_(model) {
    GtkWidget* g = gtk_dialog_new_with_buttons(
        "PAGES", parent, GTK_DIALOG_DESTROY_WITH_PARENT, "REPLY", kReply, "Close",
        GTK_RESPONSE_CLOSE, nullptr);
    // GTK holds the first reference to a toplevel window, so the holder needs one of its own to
    // release.
    dialog_ = addRef(g);
    gtk_window_set_default_size(GTK_WINDOW(g), kWidth, kHeight);
    reply_ = gtk_dialog_get_widget_for_response(GTK_DIALOG(g), kReply);
    gtk_widget_set_sensitive(reply_, FALSE);
    list_ = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(list_), GTK_SELECTION_BROWSE);
    // A single click only selects; otherwise it would activate the row and start a reply.
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list_), FALSE);
    GtkWidget* none = gtk_label_new("NO PAGES");
    // The placeholder is not among the list's ordinary children, so the show_all below doesn't
    // reach it.
    gtk_widget_show(none);
    gtk_list_box_set_placeholder(GTK_LIST_BOX(list_), none);
    atk_object_set_name(gtk_widget_get_accessible(list_), "PAGES");
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    // Without horizontal scrolling the rows get the dialog's width, which makes long messages
    // wrap.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                                   GTK_POLICY_AUTOMATIC);
    gtk_container_add(GTK_CONTAINER(scroll), list_);
    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(g));
    gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);
    g_signal_connect(list_, "row-activated", G_CALLBACK(onRowActivated), this);
    g_signal_connect(list_, "row-selected", G_CALLBACK(onRowSelected), reply_);
    g_signal_connect(list_, "key-press-event", G_CALLBACK(onListKey), this);
    g_signal_connect(g, "response", G_CALLBACK(onResponse), this);
    // Runs after the signals are connected: selecting the first row is what enables REPLY.
    refresh();
    gtk_widget_show_all(g);
    gtk_window_present(GTK_WINDOW(g));
    // The newest page first under the keyboard.
    if (GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list_), 0)) {
        gtk_widget_grab_focus(GTK_WIDGET(first));
    }
}

PageList::~PageList() {
    // Its handlers point here: they go before the dialog may outlive us.
    g_signal_handlers_disconnect_by_data(list_, this);
    // Handlers are matched by their data pointer, and the row-selected one was connected with
    // reply_ instead of this.
    g_signal_handlers_disconnect_by_data(list_, reply_);
    g_signal_handlers_disconnect_by_data(dialog_.get(), this);
    gtk_widget_destroy(dialog_.get());
}

void PageList::refresh() {
    const std::uint64_t version = model_.values().pagesVersion;
    // drawn_ starts at 0, so the second test lets the constructor's first call draw even when the
    // model's version is still 0.
    if (version == drawn_ && drawn_ != 0) return;
    drawn_ = version;
    GtkListBox* list = GTK_LIST_BOX(list_);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(list);
    // Read before the rows are destroyed. The selection is kept by position, and row 0 is taken
    // when there was none.
    const int keep = selected ? gtk_list_box_row_get_index(selected) : 0;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(dialog_.get()));
    const bool focusInList = focus && (focus == list_ || gtk_widget_is_ancestor(focus, list_));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list_));
    // GTK returned a separate list of the children, so destroying rows doesn't disturb this walk;
    // only the list cells are left to free.
    for (GList* r = rows; r; r = r->next) gtk_widget_destroy(GTK_WIDGET(r->data));
    g_list_free(rows);
    for (const LoggedPage& p : model_.pages()) gtk_container_add(GTK_CONTAINER(list_), newPageRow(p));
    // Null when the log is empty or now shorter than the kept position; then nothing is selected
    // and REPLY stays off.
    if (GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, keep)) {
        gtk_list_box_select_row(list, row);
        // Only if the focus was in the list before, so a page that arrives doesn't pull it away
        // from a button.
        if (focusInList) gtk_widget_grab_focus(GTK_WIDGET(row));
    }
}

}  // namespace talvik::gtk_view
