// One GTK widget per model widget, and the handlers that carry the user's
// input back to the model.
//
// [SECTION] Signal plumbing: which model widget a handler serves
// [SECTION] Building: model kind -> GTK widget, with its sync step
// [SECTION] The window, accessibility relations, the dialog
#include "gtk_view/console_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "gtk_view/style.h"
#include "gtk_view/window_system.h"
#include "base/untrusted_text.h"

namespace talvik::gtk_view {

using namespace talvik::console;

namespace {

// The standard spacing between a box's items and around a tab's content.
constexpr int kSpacing = 6;
constexpr int kMargin = 12;
constexpr int kDialogWidth = 240;

// [SECTION] Signal plumbing

// What a handler needs: the view and the model widget behind the GTK widget.
template <class M>
struct Link {
    ConsoleView* view;
    M* model;
};

template <class M>
void connect(gpointer instance, const char* signal, GCallback handler, ConsoleView* view, M* model,
             GConnectFlags flags = GConnectFlags(0)) {
    g_signal_connect_data(
        instance, signal, handler, new Link<M>{view, model},
        [](gpointer data, GClosure*) { delete static_cast<Link<M>*>(data); }, flags);
}

// Visibility and sensitivity follow the model.
void syncCommon(GtkWidget* w, const Widget& m) {
    if (gtk_widget_get_visible(w) != m.visible()) gtk_widget_set_visible(w, m.visible());
    if (gtk_widget_get_sensitive(w) != m.enabled()) gtk_widget_set_sensitive(w, m.enabled());
}

// A label cut with an ellipsis shows its whole text in a tooltip: checked
// when its text or its width changes.
void updateEllipsisTooltip(GtkWidget* w) {
    // Not yet in the window, a label has neither its width nor its font:
    // its first allocation decides.
    if (!gtk_widget_is_toplevel(gtk_widget_get_toplevel(w))) return;
    const char* text = gtk_label_get_text(GTK_LABEL(w));
    Ref<PangoLayout> layout(gtk_widget_create_pango_layout(w, text));
    int width = 0;
    pango_layout_get_pixel_size(layout.get(), &width, nullptr);
    const bool cut = width > gtk_widget_get_allocated_width(w);
    const char* tip = gtk_widget_get_tooltip_text(w);
    const bool same = cut ? tip && std::strcmp(tip, text) == 0 : !tip;
    g_free(const_cast<char*>(tip));
    if (!same) gtk_widget_set_tooltip_text(w, cut ? text : nullptr);
}

void onLabelAllocated(GtkWidget* w, GdkRectangle*, gpointer) { updateEllipsisTooltip(w); }

// The whole text of a cut label is one long line, too wide for a plain
// tooltip (GTK does not wrap inside a word): it is shown wrapped, over the
// window just above the label, where it is read in place; below, it would
// hang off the window's bottom edge. It is as narrow as the label, or as
// much wider as it takes to fit above it.
constexpr int kTipPadding = 40;  // the tooltip's frame around its text, and some

// The label's top left corner on the screen.
bool screenOrigin(GtkWidget* w, int* x, int* y) {
    GtkWidget* top = gtk_widget_get_toplevel(w);
    GdkWindow* gdk = gtk_widget_get_window(top);
    int originX = 0, originY = 0;
    if (!gdk || !gtk_widget_translate_coordinates(w, top, 0, 0, x, y)) return false;
    gdk_window_get_origin(gdk, &originX, &originY);
    *x += originX;
    *y += originY;
    return true;
}

void onTipShown(GtkWidget* tip, gpointer data) {
    auto* owner = static_cast<GtkWidget*>(data);
    GtkWidget* tipWindow = gtk_widget_get_toplevel(tip);
    int x = 0, y = 0, width = 0, height = 0;
    if (!GTK_IS_WINDOW(tipWindow) || !screenOrigin(owner, &x, &y)) return;
    gtk_window_get_size(GTK_WINDOW(tipWindow), &width, &height);
    const int above = y - height - kSpacing;
    const int below = y + gtk_widget_get_allocated_height(owner) + kSpacing;
    gtk_window_move(GTK_WINDOW(tipWindow), x, above >= 0 ? above : below);
}

// Wrapped inside a word, the text is cut where it is, with no hyphen added:
// it is shown as it came. The caller owns the list.
PangoAttrList* noHyphens() {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_insert_hyphens_new(FALSE));
    return attrs;
}

// The narrowest width, from the label's own up to the monitor's, at which
// the wrapped text fits in the height above the label.
int tipWidth(GtkWidget* owner, GtkWidget* tip, const char* text) {
    int x = 0, y = 0;
    const int least = gtk_widget_get_allocated_width(owner);
    if (!screenOrigin(owner, &x, &y)) return least;
    GdkRectangle area{0, 0, least, y};
    GdkWindow* gdk = gtk_widget_get_window(gtk_widget_get_toplevel(owner));
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk)) {
        gdk_monitor_get_workarea(monitor, &area);
    }
    const int room = y - area.y - kSpacing - kTipPadding;
    const int most = std::max(least, area.x + area.width - x - kTipPadding);
    Ref<PangoLayout> layout(gtk_widget_create_pango_layout(tip, text));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    PangoAttrList* attrs = noHyphens();
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
    int width = least;
    for (; width < most; width += kMargin) {
        pango_layout_set_width(layout.get(), width * PANGO_SCALE);
        int height = 0;
        pango_layout_get_pixel_size(layout.get(), nullptr, &height);
        if (height <= room) break;
    }
    return std::min(width, most);
}

gboolean onLabelQueryTooltip(GtkWidget* w, gint, gint, gboolean, GtkTooltip* tooltip, gpointer) {
    const char* text = gtk_label_get_text(GTK_LABEL(w));
    auto* tip = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(w), "talvik-tip"));
    if (!tip) {
        tip = gtk_label_new(nullptr);
        GtkLabel* label = GTK_LABEL(tip);
        gtk_label_set_line_wrap(label, TRUE);
        gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
        gtk_label_set_max_width_chars(label, 1);  // as wide as asked, no wider
        gtk_label_set_xalign(label, 0.0f);
        PangoAttrList* attrs = noHyphens();
        gtk_label_set_attributes(label, attrs);
        pango_attr_list_unref(attrs);
        // In the label's own type (monospace for the status line).
        GtkStyleContext* style = gtk_widget_get_style_context(w);
        addTextStyle(tip, gtk_style_context_has_class(style, "bold"),
                     gtk_style_context_has_class(style, "mono"));
        // Disconnected when the label goes.
        g_signal_connect_object(tip, "map", G_CALLBACK(onTipShown), w, GConnectFlags(0));
        g_object_set_data_full(G_OBJECT(w), "talvik-tip", g_object_ref_sink(tip),
                               g_object_unref);
    }
    if (std::strcmp(gtk_label_get_text(GTK_LABEL(tip)), text) != 0) {
        gtk_label_set_text(GTK_LABEL(tip), text);
    }
    gtk_widget_set_size_request(tip, tipWidth(w, tip, text), -1);
    gtk_widget_show(tip);
    gtk_tooltip_set_custom(tooltip, tip);
    return TRUE;
}

void onEntryChanged(GtkEditable* editable, gpointer data) {
    auto* link = static_cast<Link<Entry>*>(data);
    if (link->view->echoing()) return;
    link->model->setText(gtk_entry_get_text(GTK_ENTRY(editable)));
    link->view->afterInput();
}

// Enter in an entry that activates the default taps the window's default
// button in the model itself. GTK's own default widget is not relied on: it
// moves with the focus (a clicked button becomes the default), and Enter
// pressed nothing any more once TRANSMIT had been clicked.
void onEntryActivate(GtkEntry*, gpointer data) {
    auto* link = static_cast<Link<Entry>*>(data);
    if (link->view->echoing() || !link->model->activatesDefault()) return;
    Button* button = link->view->model().defaultButton();
    if (!button) return;
    // Whatever the entry holds is in the model already ("changed").
    button->tap();
    link->view->afterInput();
}

// Typing, pasting, dropping and input methods all insert through here: an
// entry with a byte limit takes only the whole characters that still fit.
void onEntryInsert(GtkEditable* editable, const gchar* text, gint length, gint* position,
                   gpointer data) {
    auto* link = static_cast<Link<Entry>*>(data);
    if (link->view->echoing()) return;
    const std::string_view insertion(text, length < 0 ? std::strlen(text)
                                                      : static_cast<std::size_t>(length));
    const std::size_t current = std::strlen(gtk_entry_get_text(GTK_ENTRY(editable)));
    const std::string_view fits = link->model->fittingInsertion(current, insertion);
    if (fits.size() == insertion.size()) return;
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
    if (fits.empty()) return;
    g_signal_handlers_block_by_func(editable, reinterpret_cast<gpointer>(onEntryInsert), data);
    gtk_editable_insert_text(editable, fits.data(), static_cast<gint>(fits.size()), position);
    g_signal_handlers_unblock_by_func(editable, reinterpret_cast<gpointer>(onEntryInsert), data);
}

// The selector: "changed" covers a new entry chosen by any means; choosing
// the entry already shown from the pop-up emits no "changed", so the menu's
// own activation (after GTK's handler) selects it again in the model.
struct SelectState {
    bool changedSinceActivate = false;
};

void onSelectChanged(GtkComboBox* combo, gpointer data) {
    auto* link = static_cast<Link<Select>*>(data);
    if (link->view->echoing()) return;
    auto* state = static_cast<SelectState*>(g_object_get_data(G_OBJECT(combo), "talvik-select"));
    if (state) state->changedSinceActivate = true;
    const int index = gtk_combo_box_get_active(combo);
    if (index >= 0) link->model->select(index);
    link->view->afterInput();
}

// A pop-up opens: what changed before it does not count for its choice.
void onSelectPopup(GObject* combo, GParamSpec*, gpointer) {
    gboolean shown = FALSE;
    g_object_get(combo, "popup-shown", &shown, nullptr);
    auto* state = static_cast<SelectState*>(g_object_get_data(combo, "talvik-select"));
    if (shown && state) state->changedSinceActivate = false;
}

// After GTK's own handler: a choice that changed nothing is a re-selection.
void onSelectMenuActivate(GtkWidget* menu, const gchar* path, gpointer data) {
    auto* link = static_cast<Link<Select>*>(data);
    if (link->view->echoing() || !path) return;
    GtkWidget* combo = gtk_menu_get_attach_widget(GTK_MENU(menu));
    auto* state = combo ? static_cast<SelectState*>(
                              g_object_get_data(G_OBJECT(combo), "talvik-select"))
                        : nullptr;
    if (!state) return;
    const bool changed = std::exchange(state->changedSinceActivate, false);
    if (changed) return;
    link->model->select(std::atoi(path));
    link->view->afterInput();
}

void onCheckToggled(GtkToggleButton* toggle, gpointer data) {
    auto* link = static_cast<Link<Check>*>(data);
    if (link->view->echoing()) return;
    link->model->setChecked(gtk_toggle_button_get_active(toggle));
    link->view->afterInput();
}

void onButtonClicked(GtkButton*, gpointer data) {
    auto* link = static_cast<Link<Button>*>(data);
    if (link->view->echoing()) return;
    link->model->tap();
    link->view->afterInput();
}

// The model's tap() opens the link (through the application's opener);
// GTK's own opening is stopped.
gboolean onLinkActivate(GtkLinkButton*, gpointer data) {
    auto* link = static_cast<Link<Hyperlink>*>(data);
    if (!link->view->echoing()) {
        link->model->tap();
        link->view->afterInput();
    }
    return TRUE;
}

void onSwitchPage(GtkNotebook*, GtkWidget*, guint page, gpointer data) {
    auto* link = static_cast<Link<Tabs>*>(data);
    // Whoever turns the page, the user or the program, it has its content.
    link->view->buildPendingPages();
    if (link->view->echoing()) return;
    link->model->selectTab(static_cast<int>(page));
    link->view->afterInput();
}

// Alt+1, Alt+2 and Alt+3 bring the RX, TX and CFG tabs forward.
gboolean onWindowKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* link = static_cast<Link<Tabs>*>(data);
    const GdkModifierType mods = static_cast<GdkModifierType>(
        event->state & gtk_accelerator_get_default_mod_mask());
    if (mods != GDK_MOD1_MASK) return FALSE;
    int index = -1;
    switch (event->keyval) {
        case GDK_KEY_1: case GDK_KEY_KP_1: index = 0; break;
        case GDK_KEY_2: case GDK_KEY_KP_2: index = 1; break;
        case GDK_KEY_3: case GDK_KEY_KP_3: index = 2; break;
        default: return FALSE;
    }
    if (!link->model->selectTab(index)) return FALSE;
    link->view->afterInput();
    return TRUE;
}

void onDialogResponse(GtkDialog*, gint, gpointer data) {
    auto* link = static_cast<Link<Window>*>(data);
    if (link->view->echoing()) return;
    link->model->dismissDialog();
    link->view->afterInput();
}

void onWindowActive(GObject* window, GParamSpec*, gpointer) {
    // The user has come: the window need not ask for attention any more.
    if (gtk_window_is_active(GTK_WINDOW(window))) {
        gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    }
}

std::string shown(const std::string& text) { return base::displayText(text); }

}  // namespace

// [SECTION] Building

GtkWidget* ConsoleView::build(Widget& w, const Built& into) {
    GtkWidget* g = nullptr;
    switch (w.kind()) {
        case Widget::Kind::Label: g = buildLabel(static_cast<Label&>(w), into); break;
        case Widget::Kind::Entry: g = buildEntry(static_cast<Entry&>(w), into); break;
        case Widget::Kind::Select: g = buildSelect(static_cast<Select&>(w), into); break;
        case Widget::Kind::Check: g = buildCheck(static_cast<Check&>(w), into); break;
        case Widget::Kind::Button: g = buildButton(static_cast<Button&>(w), into); break;
        case Widget::Kind::Hyperlink: g = buildHyperlink(static_cast<Hyperlink&>(w), into); break;
        case Widget::Kind::Rect:
            // Painted by the stack it is a layer of (buildStack); alone, an
            // empty area.
            g = gtk_drawing_area_new();
            break;
        case Widget::Kind::Spacer:
            g = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_set_vexpand(g, TRUE);
            break;
        case Widget::Kind::VBox: g = buildBox(static_cast<VBox&>(w), into); break;
        case Widget::Kind::Stack: g = buildStack(static_cast<Stack&>(w), into); break;
        case Widget::Kind::Tabs: g = buildTabs(static_cast<Tabs&>(w), into); break;
    }
    (*into.widgets)[&w] = g;
    gtk_widget_set_visible(g, w.visible());
    gtk_widget_set_sensitive(g, w.enabled());
    return g;
}

GtkWidget* ConsoleView::buildLabel(Label& l, const Built& into) {
    GtkWidget* g = gtk_label_new(nullptr);
    GtkLabel* label = GTK_LABEL(g);
    gtk_label_set_xalign(label, l.align() == Align::Center ? 0.5f : 0.0f);
    if (l.align() == Align::Center) gtk_label_set_justify(label, GTK_JUSTIFY_CENTER);
    addTextStyle(g, l.style().bold, l.style().monospace);
    if (into.fixedWidth) {
        // A long text never widens the fixed window: it is cut with an
        // ellipsis and shown whole in a tooltip.
        gtk_label_set_ellipsize(label, PANGO_ELLIPSIZE_END);
        gtk_label_set_max_width_chars(label, 1);
        g_signal_connect(g, "size-allocate", G_CALLBACK(onLabelAllocated), nullptr);
        g_signal_connect(g, "query-tooltip", G_CALLBACK(onLabelQueryTooltip), nullptr);
    }
    if (l.selectable()) gtk_label_set_selectable(label, TRUE);
    if (l.announcesChanges()) {
        // A status bar: screen readers speak its text when it changes.
        atk_object_set_role(gtk_widget_get_accessible(g), ATK_ROLE_STATUSBAR);
    }
    const bool ellipsizes = into.fixedWidth;
    auto sync = [g, &l, ellipsizes, last = std::string(), first = true]() mutable {
        syncCommon(g, l);
        if (first || l.text() != last) {
            first = false;
            last = l.text();
            gtk_label_set_text(GTK_LABEL(g), shown(last).c_str());
            if (ellipsizes) updateEllipsisTooltip(g);
        }
    };
    sync();
    into.syncers->push_back(std::move(sync));
    return g;
}

GtkWidget* ConsoleView::buildEntry(Entry& e, const Built& into) {
    GtkWidget* g = gtk_entry_new();
    GtkEntry* entry = GTK_ENTRY(g);
    gtk_entry_set_placeholder_text(entry, e.placeholder().c_str());
    if (e.masked()) {
        gtk_entry_set_visibility(entry, FALSE);
        gtk_entry_set_input_purpose(entry, GTK_INPUT_PURPOSE_PASSWORD);
    }
    if (e.monospace()) addTextStyle(g, false, true);
    // Enter is handled by onEntryActivate; GTK's activation of its default
    // widget would send a second time.
    gtk_entry_set_activates_default(entry, FALSE);
    gtk_entry_set_text(entry, e.text().c_str());
    // Named by its placeholder until a label claims it (relateLabels).
    atk_object_set_name(gtk_widget_get_accessible(g), e.placeholder().c_str());
    connect(g, "insert-text", G_CALLBACK(onEntryInsert), this, &e);
    connect(g, "changed", G_CALLBACK(onEntryChanged), this, &e);
    connect(g, "activate", G_CALLBACK(onEntryActivate), this, &e);
    into.syncers->push_back([g, &e] {
        syncCommon(g, e);
        const char* now = gtk_entry_get_text(GTK_ENTRY(g));
        // GtkEntry holds valid UTF-8 without NUL; a model text that is not
        // cannot be shown as it is, and is left alone.
        if (e.text() != now && g_utf8_validate_len(e.text().data(), e.text().size(), nullptr)) {
            gtk_entry_set_text(GTK_ENTRY(g), e.text().c_str());
        }
    });
    return g;
}

GtkWidget* ConsoleView::buildSelect(Select& s, const Built& into) {
    GtkWidget* g = gtk_combo_box_text_new();
    // Long entries (interface names come from the system) are cut, not
    // allowed to widen the window.
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(g));
    for (GList* c = cells; c; c = c->next) {
        g_object_set(c->data, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 1, nullptr);
    }
    g_list_free(cells);
    g_object_set_data_full(G_OBJECT(g), "talvik-select", new SelectState,
                           [](gpointer p) { delete static_cast<SelectState*>(p); });
    connect(g, "changed", G_CALLBACK(onSelectChanged), this, &s);
    g_signal_connect(g, "notify::popup-shown", G_CALLBACK(onSelectPopup), nullptr);
    // The pop-up menu is attached to the combo box; its "menu-activate"
    // comes for every choice, the entry already shown included.
    for (GList* m = gtk_menu_get_for_attach_widget(g); m; m = m->next) {
        if (g_signal_lookup("menu-activate", G_OBJECT_TYPE(m->data)) != 0) {
            connect(m->data, "menu-activate", G_CALLBACK(onSelectMenuActivate), this, &s,
                    G_CONNECT_AFTER);
        }
    }
    auto sync = [this, g, &s, options = std::vector<std::string>(), first = true]() mutable {
        syncCommon(g, s);
        GtkComboBox* box = GTK_COMBO_BOX(g);
        ++echoing_;
        if (first || s.options() != options) {
            first = false;
            options = s.options();
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(g));
            for (const auto& option : options) {
                gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(g), shown(option).c_str());
            }
        }
        if (gtk_combo_box_get_active(box) != s.selectedIndex()) {
            gtk_combo_box_set_active(box, s.selectedIndex());
        }
        const std::string tip =
            s.selectedIndex() < 0 ? s.placeholder() : shown(s.selectedText());
        gtk_widget_set_tooltip_text(g, tip.c_str());
        --echoing_;
    };
    sync();
    into.syncers->push_back(std::move(sync));
    return g;
}

GtkWidget* ConsoleView::buildCheck(Check& c, const Built& into) {
    GtkWidget* g = gtk_check_button_new_with_label(shown(c.text()).c_str());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g), c.checked());
    connect(g, "toggled", G_CALLBACK(onCheckToggled), this, &c);
    into.syncers->push_back([g, &c] {
        syncCommon(g, c);
        if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(g)) != c.checked()) {
            gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g), c.checked());
        }
    });
    return g;
}

GtkWidget* ConsoleView::buildButton(Button& b, const Built& into) {
    GtkWidget* g = gtk_button_new_with_label(shown(b.text()).c_str());
    if (b.importance() == Importance::High) {
        gtk_style_context_add_class(gtk_widget_get_style_context(g), "suggested-action");
    }
    connect(g, "clicked", G_CALLBACK(onButtonClicked), this, &b);
    into.syncers->push_back([g, &b] { syncCommon(g, b); });
    return g;
}

GtkWidget* ConsoleView::buildHyperlink(Hyperlink& h, const Built& into) {
    GtkWidget* g = gtk_link_button_new_with_label(h.url().c_str(), shown(h.text()).c_str());
    gtk_widget_set_halign(g, h.align() == Align::Center ? GTK_ALIGN_CENTER : GTK_ALIGN_START);
    atk_object_set_role(gtk_widget_get_accessible(g), ATK_ROLE_LINK);
    connect(g, "activate-link", G_CALLBACK(onLinkActivate), this, &h);
    into.syncers->push_back([g, &h] { syncCommon(g, h); });
    return g;
}

GtkWidget* ConsoleView::buildBox(VBox& v, const Built& into) {
    GtkWidget* g = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
    gtk_container_set_border_width(GTK_CONTAINER(g), kMargin);
    for (const auto& child : v.children()) {
        const bool spacer = child->kind() == Widget::Kind::Spacer;
        gtk_box_pack_start(GTK_BOX(g), build(*child, into), spacer, spacer, 0);
    }
    return g;
}

// Layers over each other, each filling the whole area. Filled rectangles are
// painted by the stack itself under its other layers, which it holds as its
// children: a GtkOverlay would do too, but GTK would then take the pointer
// over a label (for its tooltip) to be over the rectangle drawn below it.
gboolean onStackDraw(GtkWidget* w, cairo_t* cr, gpointer data) {
    const auto& stack = *static_cast<Link<Stack>*>(data)->model;
    for (const auto& layer : stack.children()) {
        if (layer->kind() != Widget::Kind::Rect || !layer->visible()) continue;
        const Rgba fill = static_cast<const FilledRect&>(*layer).fill();
        cairo_set_source_rgba(cr, fill.r / 255.0, fill.g / 255.0, fill.b / 255.0,
                              fill.a / 255.0);
        cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w),
                        gtk_widget_get_allocated_height(w));
        cairo_fill(cr);
    }
    return FALSE;  // the other layers draw over it
}

GtkWidget* ConsoleView::buildStack(Stack& s, const Built& into) {
    GtkWidget* g = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_widget_set_app_paintable(g, TRUE);
    connect(g, "draw", G_CALLBACK(onStackDraw), this, &s);
    for (const auto& child : s.children()) {
        if (child->kind() != Widget::Kind::Rect) {
            gtk_box_pack_start(GTK_BOX(g), build(*child, into), TRUE, TRUE, 0);
            continue;
        }
        auto& rect = static_cast<FilledRect&>(*child);
        (*into.widgets)[&rect] = g;
        into.syncers->push_back([g, &rect, fill = rect.fill(), shown = rect.visible()]() mutable {
            if (rect.fill() != fill || rect.visible() != shown) {
                fill = rect.fill();
                shown = rect.visible();
                gtk_widget_queue_draw(g);
            }
        });
    }
    return g;
}

GtkWidget* ConsoleView::buildTabs(Tabs& t, const Built& into) {
    GtkWidget* g = gtk_notebook_new();
    GtkNotebook* notebook = GTK_NOTEBOOK(g);
    gtk_notebook_set_tab_pos(notebook, GTK_POS_TOP);
    const bool first = !tabs_;
    for (const auto& tab : t.tabs()) {
        const int index = gtk_notebook_get_n_pages(notebook);
        GtkWidget* page = nullptr;
        if (first && index != t.selectedIndex()) {
            // Built after the window's first frame (buildPendingPages): their
            // widgets, styles and fonts would hold the window back.
            page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_widget_show(page);
            pendingPages_.push_back({page, tab.content.get()});
        } else {
            page = build(*tab.content, into);
        }
        gtk_notebook_append_page(notebook, page, gtk_label_new(shown(tab.title).c_str()));
    }
    gtk_notebook_set_current_page(notebook, t.selectedIndex());
    connect(g, "switch-page", G_CALLBACK(onSwitchPage), this, &t);
    if (!tabs_) tabs_ = &t;
    into.syncers->push_back([this, g, &t] {
        syncCommon(g, t);
        if (gtk_notebook_get_current_page(GTK_NOTEBOOK(g)) != t.selectedIndex()) {
            // The program turned the page (an alert): the keyboard focus goes
            // to the tab row, not to the new page's first control, so keys
            // typed for the page that went press nothing by surprise.
            GtkWidget* focus = gtk_window_get_focus(window());
            const bool focusInside = focus && gtk_widget_is_ancestor(focus, g);
            ++echoing_;
            gtk_notebook_set_current_page(GTK_NOTEBOOK(g), t.selectedIndex());
            if (focusInside) gtk_widget_grab_focus(g);
            --echoing_;
        }
    });
    return g;
}

// [SECTION] The window, accessibility relations, the dialog

// Each label tied to the control it names: screen readers read the label
// as the control's name, and the relation both ways.
void ConsoleView::relateLabels(const std::map<const Widget*, GtkWidget*>& widgets) {
    for (const auto& [model, widget] : widgets) {
        if (model->kind() != Widget::Kind::Label) continue;
        const auto& label = static_cast<const Label&>(*model);
        if (!label.labelFor()) continue;
        const auto control = widgets.find(label.labelFor());
        if (control == widgets.end()) continue;
        gtk_label_set_mnemonic_widget(GTK_LABEL(widget), control->second);
        atk_object_set_name(gtk_widget_get_accessible(control->second),
                            shown(label.text()).c_str());
    }
}

ConsoleView::ConsoleView(App& app, Window& model)
    : app_(app), model_(model) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    window_ = addRef(window);
    gtk_window_set_title(GTK_WINDOW(window), shown(model.title()).c_str());
    setFixedSize(GTK_WINDOW(window), model.width(), model.height(), model.fixedSize());
    const Built into{&syncers_, &widgets_, model.fixedSize()};
    if (Widget* content = model.content()) {
        gtk_container_add(GTK_CONTAINER(window), build(*content, into));
    }
    relateLabels(widgets_);
    setDefaultButton();
    if (tabs_) connect(window, "key-press-event", G_CALLBACK(onWindowKey), this, tabs_);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(onWindowActive), nullptr);

    console::WindowSystemHooks hooks;
    hooks.show = [this] { gtk_widget_show(window_.get()); };
    hooks.raiseAndFocus = [this] { raise(); };
    hooks.bell = [this] { gdk_display_beep(gtk_widget_get_display(window_.get())); };
    model.setSystemHooks(std::move(hooks));
    sync();
}

void ConsoleView::setDefaultButton() {
    Button* button = model_.defaultButton();
    const auto built = button ? widgets_.find(button) : widgets_.end();
    if (built == widgets_.end() || gtk_window_get_default_widget(window()) == built->second) return;
    gtk_widget_set_can_default(built->second, TRUE);
    gtk_window_set_default(window(), built->second);
}

void ConsoleView::showIcon() {
    if (iconShown_) return;
    iconShown_ = true;
    setWindowIcon(window(), app_.metadata().smallIcon);
}

void ConsoleView::buildPendingPages() {
    if (pendingPages_.empty()) return;
    const std::vector<PendingPage> pages = std::exchange(pendingPages_, {});
    const Built into{&syncers_, &widgets_, model_.fixedSize()};
    for (const PendingPage& page : pages) {
        GtkWidget* content = build(*page.content, into);
        gtk_box_pack_start(GTK_BOX(page.holder), content, TRUE, TRUE, 0);
    }
    relateLabels(widgets_);
    setDefaultButton();
    sync();
}

ConsoleView::~ConsoleView() {
    model_.setSystemHooks({});
    closeDialog();
    syncers_.clear();
    if (window_) gtk_widget_destroy(window_.get());
}

void ConsoleView::raise() { raiseWindow(window()); }

void ConsoleView::close() {
    closeDialog();
    gtk_widget_destroy(window_.get());
}

void ConsoleView::sync() {
    // A handler that runs inside a sync (a dialog's response, say) leaves
    // the rest to the sync already running.
    if (inSync_) return;
    inSync_ = true;
    ++echoing_;
    // By index: a step that turns to a page not yet built adds its steps.
    for (std::size_t i = 0; i < syncers_.size(); ++i) syncers_[i]();
    --echoing_;
    syncDialog();
    ++echoing_;
    for (auto& step : dialogSyncers_) step();
    --echoing_;
    inSync_ = false;
}

void ConsoleView::closeDialog() {
    dialogSyncers_.clear();
    dialogWidgets_.clear();
    dialogModel_ = nullptr;
    if (dialog_) {
        ++echoing_;
        gtk_widget_destroy(dialog_.get());
        --echoing_;
        dialog_.reset();
    }
}

// The model's dialog, shown as a modal GtkDialog over the window with its
// one dismiss button; Escape and the window manager's close dismiss it too.
void ConsoleView::syncDialog() {
    Dialog* dialog = model_.dialog();
    if (dialog == dialogModel_) return;
    closeDialog();
    if (!dialog) return;
    dialogModel_ = dialog;
    GtkWidget* g = gtk_dialog_new_with_buttons(
        shown(dialog->title()).c_str(), window(),
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
        shown(dialog->dismissText()).c_str(), GTK_RESPONSE_CLOSE, nullptr);
    dialog_ = addRef(g);
    gtk_window_set_resizable(GTK_WINDOW(g), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(g), GTK_RESPONSE_CLOSE);
    const Built into{&dialogSyncers_, &dialogWidgets_, false};
    GtkWidget* content = build(dialog->content(), into);
    // Wide enough for its title and texts at a glance.
    gtk_widget_set_size_request(content, kDialogWidth, -1);
    gtk_container_add(GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(g))), content);
    relateLabels(dialogWidgets_);
    connect(g, "response", G_CALLBACK(onDialogResponse), this, &model_);
    gtk_widget_show(content);
    gtk_window_present(GTK_WINDOW(g));
    // The focus on Close, so Enter or Space closes it as Escape does.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(g), GTK_RESPONSE_CLOSE));
}

}  // namespace talvik::gtk_view
