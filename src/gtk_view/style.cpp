// The dark terminal look, the same under any desktop theme.
#include "gtk_view/style.h"

#include "gtk_view/gobject_ref.h"

namespace talvik::gtk_view {

namespace {

// The window's ground is the panel's dark, RGBA(20, 20, 20, 255), so the RX
// panel and the other tabs read as one surface; the alert red is painted by
// the panel itself, from the model's fill colour.
constexpr char kStyleSheet[] = R"css(
window.talvik, window.talvik notebook > stack {
  background-color: rgb(20, 20, 20);
}
.mono { font-family: monospace; }
.bold { font-weight: bold; }
)css";

}  // namespace

void keepOwnTheme() {
    // GTK_THEME names a theme (and variant) that would take the place of the
    // one set in the settings below; the console is dark by design.
    g_unsetenv("GTK_THEME");
}

void applyStyle() {
    GtkSettings* settings = gtk_settings_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    if (!settings || !screen) return;
    g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme", TRUE,
                 nullptr);
    Ref<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), kStyleSheet, -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void addTextStyle(GtkWidget* widget, bool bold, bool monospace) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (bold) gtk_style_context_add_class(style, "bold");
    if (monospace) gtk_style_context_add_class(style, "mono");
}

}  // namespace talvik::gtk_view
