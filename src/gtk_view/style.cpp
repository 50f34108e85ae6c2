// The dark terminal look, the same under any desktop theme.
#include "gtk_view/style.h"

#include "gtk_view/gobject_ref.h"

// The view's compiled-in resources (assets/talvik.gresource.xml).
extern "C" void talvik_register_resource(void);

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
/* The theme draws the tick from an SVG, which would bring the SVG loader
   and its libraries into the process before the window shows: ours is a
   PNG of the same white tick. */
check:checked {
  -gtk-icon-source: -gtk-scaled(url("resource:///net/orvane/talvik/check.png"),
                                url("resource:///net/orvane/talvik/check@2x.png"));
}
)css";

constexpr char kTheme[] = "Adwaita:dark";

void holdTheme(GtkSettings* settings, GParamSpec*, gpointer) {
    gchar* name = nullptr;
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    const bool ours = name && g_str_equal(name, "Adwaita") && dark;
    g_free(name);
    if (!ours) {
        g_object_set(settings, "gtk-theme-name", "Adwaita", "gtk-application-prefer-dark-theme",
                     TRUE, nullptr);
    }
}

}  // namespace

void keepOwnTheme() {
    // GTK loads the theme GTK_THEME names, variant included, as it starts,
    // in place of the desktop's: the console is dark by design. Naming ours
    // makes that load the only one; setting the theme afterwards would parse
    // the whole of Adwaita twice more before the window could show.
    g_setenv("GTK_THEME", kTheme, TRUE);
}

void applyStyle() {
    GtkSettings* settings = gtk_settings_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    // The programs we start (the browser, the sound players) keep the
    // user's theme; should the desktop change the theme, ours comes back.
    g_unsetenv("GTK_THEME");
    if (!settings || !screen) return;
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(holdTheme), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(holdTheme),
                     nullptr);
    Ref<GtkCssProvider> provider(gtk_css_provider_new());
    talvik_register_resource();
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
