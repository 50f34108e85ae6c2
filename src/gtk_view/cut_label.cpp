// Labels in the fixed-size window: a text too long for its line is cut with
// an ellipsis and shown whole, wrapped, in a tooltip above the label.
#include "gtk_view/cut_label.h"

#include <algorithm>
#include <cstring>

#include "gtk_view/gobject_ref.h"
#include "gtk_view/style.h"

namespace talvik::gtk_view {

namespace {

constexpr int kSpacing = 6;
constexpr int kMargin = 12;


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

}  // namespace

void cutLongText(GtkWidget* label) {
    // A long text never widens the fixed window: it is cut with an
    // ellipsis and shown whole in a tooltip.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 1);
    g_signal_connect(label, "size-allocate", G_CALLBACK(onLabelAllocated), nullptr);
    g_signal_connect(label, "query-tooltip", G_CALLBACK(onLabelQueryTooltip), nullptr);
}

void setCutText(GtkWidget* label, const std::string& text) {
    if (text == gtk_label_get_text(GTK_LABEL(label))) return;
    gtk_label_set_text(GTK_LABEL(label), text.c_str());
    updateEllipsisTooltip(label);
}

}  // namespace talvik::gtk_view
