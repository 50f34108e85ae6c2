// The dark terminal look, the same under any desktop theme: GTK's own
// Adwaita in its dark variant, and one small style sheet of our own.
#include "gtk_view/style.h"

#include <string>

#include "gtk_view/gobject_ref.h"

namespace talvik::gtk_view {

namespace {

// The window's ground is the panel's dark, RGBA(20, 20, 20, 255), so the RX
// panel and the other tabs read as one surface; the alert red is painted by
// the panel itself.
constexpr char kStyleSheet[] = R"css(
window.talvik, window.talvik notebook > stack {
  background-color: rgb(20, 20, 20);
}
.mono { font-family: monospace; }
.bold { font-weight: bold; }
)css";

// The squelch box's tick on a screen that is not scaled: Adwaita's own
// bitmap of it (its fallback), where Adwaita's vector picture would load
// librsvg, libxml2 and ICU for this one tick, 1 MiB of memory of our own.
// On a scaled screen the vector picture stays, sharp.
constexpr char kBitmapTick[] = R"css(
check:checked {
  -gtk-icon-source: -gtk-recolor(
    url("resource:///org/gtk/libgtk/theme/Adwaita/assets/check-symbolic.symbolic.png"));
}
)css";

constexpr char kTheme[] = "Adwaita";

bool screenScaled(GdkScreen* screen) {
    GdkMonitor* monitor = gdk_display_get_monitor(gdk_screen_get_display(screen), 0);
    return !monitor || gdk_monitor_get_scale_factor(monitor) != 1;
}

// Should the desktop change the theme while we run, ours comes back.
void holdTheme(GtkSettings* settings, GParamSpec*, gpointer) {
    gchar* name = nullptr;
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    const bool ours = name && g_str_equal(name, kTheme) && dark;
    g_free(name);
    if (!ours) {
        g_object_set(settings, "gtk-theme-name", kTheme, "gtk-application-prefer-dark-theme",
                     TRUE, nullptr);
    }
}

}  // namespace

void keepOwnTheme() {
    // GTK_THEME overrides every setting: the desktop's (light, high
    // contrast) is replaced by ours for GTK's start, so the theme is loaded
    // once, dark. The console is dark by design.
    g_setenv("GTK_THEME", "Adwaita:dark", TRUE);
}

void applyStyle() {
    GtkSettings* settings = gtk_settings_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    // The programs we start (the browser, the sound players) keep the
    // user's theme; should the desktop change its theme, ours comes back.
    g_unsetenv("GTK_THEME");
    if (!settings || !screen) return;
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(holdTheme), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(holdTheme),
                     nullptr);
    Ref<GtkCssProvider> provider(gtk_css_provider_new());
    std::string sheet = kStyleSheet;
    if (!screenScaled(screen)) sheet += kBitmapTick;
    gtk_css_provider_load_from_data(provider.get(), sheet.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider.get()),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void addTextStyle(GtkWidget* widget, bool bold, bool monospace) {
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (bold) gtk_style_context_add_class(style, "bold");
    if (monospace) gtk_style_context_add_class(style, "mono");
}

}  // namespace talvik::gtk_view
