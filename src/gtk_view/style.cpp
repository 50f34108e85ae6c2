// The dark terminal look, the same under any desktop theme.
#include "gtk_view/style.h"

#include <memory>
#include <string>

#include "gtk_view/gobject_ref.h"
#include "gtk_view/theme_subset.h"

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

// GTK's own dark Adwaita, which the theme below is cut from.
constexpr char kAdwaitaDark[] = "/org/gtk/libgtk/theme/Adwaita/gtk-contained-dark.css";
constexpr char kAdwaitaFolder[] = "resource:///org/gtk/libgtk/theme/Adwaita/";

// The theme GTK loads for us when the cut is in use: GTK looks for themes
// among the resources first, and ours holds an empty sheet under this name
// (assets/talvik.gresource.xml). The cut sheet is given to GTK at the
// theme's priority instead.
constexpr char kCutTheme[] = "Talvik";
constexpr char kCutThemeDark[] = "Talvik:dark";

// The theme the window keeps: the cut one, or the whole Adwaita should the
// cut not be had.
const char* keptTheme = "Adwaita";

void holdTheme(GtkSettings* settings, GParamSpec*, gpointer) {
    gchar* name = nullptr;
    gboolean dark = FALSE;
    g_object_get(settings, "gtk-theme-name", &name, "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    const bool ours = name && g_str_equal(name, keptTheme) && dark;
    g_free(name);
    if (!ours) {
        g_object_set(settings, "gtk-theme-name", keptTheme, "gtk-application-prefer-dark-theme",
                     TRUE, nullptr);
    }
}

// Adwaita's dark sheet less the rules for widgets the program never makes;
// empty when GTK does not carry the sheet where we look, or when
// TALVIK_FULL_THEME asks for the whole theme (to compare the two).
std::string cutAdwaita() {
    const char* full = g_getenv("TALVIK_FULL_THEME");
    if (full && *full) return {};
    const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> sheet(
        g_resources_lookup_data(kAdwaitaDark, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr),
        g_bytes_unref);
    if (!sheet) return {};
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(sheet.get(), &size));
    return themeSubset(std::string_view(data, size), kAdwaitaFolder);
}

}  // namespace

void keepOwnTheme() {
    // GTK loads the theme GTK_THEME names, variant included, in place of
    // the desktop's, when its settings are first made: the console is dark
    // by design. Naming ours makes that load the only one; setting the
    // theme afterwards would parse the whole of Adwaita twice more before
    // the window could show. applyStyle names the cut theme instead once
    // GTK's resources can be read, should nothing have made the settings
    // before it.
    g_setenv("GTK_THEME", kTheme, TRUE);
}

void applyStyle() {
    // Parsing the whole of Adwaita is most of GTK's start-up; the part that
    // can style our widgets is less than half of it.
    talvik_register_resource();
    const std::string cut = cutAdwaita();
    if (!cut.empty()) {
        keptTheme = kCutTheme;
        g_setenv("GTK_THEME", kCutThemeDark, TRUE);
    }
    GtkSettings* settings = gtk_settings_get_default();
    GdkScreen* screen = gdk_screen_get_default();
    // The programs we start (the browser, the sound players) keep the
    // user's theme; should the desktop change the theme, ours comes back.
    g_unsetenv("GTK_THEME");
    if (!settings || !screen) return;
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(holdTheme), nullptr);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(holdTheme),
                     nullptr);
    if (!cut.empty()) {
        Ref<GtkCssProvider> theme(gtk_css_provider_new());
        gtk_css_provider_load_from_data(theme.get(), cut.data(), static_cast<gssize>(cut.size()),
                                        nullptr);
        gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(theme.get()),
                                                  GTK_STYLE_PROVIDER_PRIORITY_THEME);
    }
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
