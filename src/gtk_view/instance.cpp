// The GApplication subclass that carries launch tokens, as GtkApplication's
// platform data does; GtkApplication itself is not used (see loop.cpp).
#include "gtk_view/instance.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <cstring>
#include <string>
#include <utility>

namespace talvik::gtk_view {

namespace {

// The keys GtkApplication uses, so a token also passes between us and any
// GApplication-based launcher that speaks to our bus name.
constexpr const char* kTokenKey = "activation-token";
constexpr const char* kStartupIdKey = "desktop-startup-id";
// Tokens are short (a UUID, or a host, a pid and a time); anything longer is
// not one.
constexpr std::size_t kMaxTokenBytes = 512;

std::string& launchToken() {
    static std::string token;
    return token;
}

bool plausibleToken(const char* text) {
    if (!text || !*text) return false;
    const std::size_t length = std::strlen(text);
    if (length > kMaxTokenBytes || !g_utf8_validate(text, static_cast<gssize>(length), nullptr)) {
        return false;
    }
    for (const char* c = text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// The token another launch sent with its call, if any.
const char* tokenOf(GVariant* platformData) {
    const char* token = nullptr;
    if (!platformData) return nullptr;
    if (!g_variant_lookup(platformData, kTokenKey, "&s", &token)) {
        g_variant_lookup(platformData, kStartupIdKey, "&s", &token);
    }
    return plausibleToken(token) ? token : nullptr;
}

// The display presents the next window (or focuses it) with this token. On
// X11 none clears the last one, so an old launch's time does not hold the
// window back.
void giveTokenToDisplay(const char* token) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return;
#ifdef GDK_WINDOWING_X11
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token);
#endif
#ifdef GDK_WINDOWING_WAYLAND
    if (GDK_IS_WAYLAND_DISPLAY(display) && token) {
        gdk_wayland_display_set_startup_notification_id(display, token);
    }
#endif
}

}  // namespace

// [SECTION] The GApplication subclass

struct TalvikInstance {
    GApplication parent;
};

struct TalvikInstanceClass {
    GApplicationClass parentClass;
};

G_DEFINE_TYPE(TalvikInstance, talvik_instance, G_TYPE_APPLICATION)

namespace {

// A launch that hands over: its token goes with its call, once.
void addPlatformData(GApplication* app, GVariantBuilder* builder) {
    G_APPLICATION_CLASS(talvik_instance_parent_class)->add_platform_data(app, builder);
    const std::string token = std::exchange(launchToken(), std::string());
    if (token.empty()) return;
    g_variant_builder_add(builder, "{sv}", kTokenKey, g_variant_new_string(token.c_str()));
    g_variant_builder_add(builder, "{sv}", kStartupIdKey, g_variant_new_string(token.c_str()));
}

// The running instance, called by another launch: the caller's token is
// what the window comes forward with.
void beforeEmit(GApplication* app, GVariant* platformData) {
    G_APPLICATION_CLASS(talvik_instance_parent_class)->before_emit(app, platformData);
    giveTokenToDisplay(tokenOf(platformData));
}

// Whatever the call did (the window came forward, or the program ends), the
// launch that made it is over (X11; on Wayland the token's use ends it).
void afterEmit(GApplication* app, GVariant* platformData) {
    G_APPLICATION_CLASS(talvik_instance_parent_class)->after_emit(app, platformData);
    if (gdk_display_get_default()) gdk_notify_startup_complete();
}

}  // namespace

static void talvik_instance_class_init(TalvikInstanceClass* klass) {
    GApplicationClass* app = G_APPLICATION_CLASS(klass);
    app->add_platform_data = addPlatformData;
    app->before_emit = beforeEmit;
    app->after_emit = afterEmit;
}

static void talvik_instance_init(TalvikInstance*) {}

// [SECTION] This launch

void takeLaunchToken() {
    const char* token = g_getenv("XDG_ACTIVATION_TOKEN");
    if (!plausibleToken(token)) token = g_getenv("DESKTOP_STARTUP_ID");
    launchToken() = plausibleToken(token) ? token : "";
    // GDK reads DESKTOP_STARTUP_ID itself as it opens an X display, and
    // clears it; the other is ours alone.
    g_unsetenv("XDG_ACTIVATION_TOKEN");
}

void offerLaunchTokenToDisplay() {
#ifdef GDK_WINDOWING_WAYLAND
    GdkDisplay* display = gdk_display_get_default();
    if (display && GDK_IS_WAYLAND_DISPLAY(display) && !launchToken().empty()) {
        gdk_wayland_display_set_startup_notification_id(display, launchToken().c_str());
    }
#endif
}

void endLaunch() {
    launchToken().clear();
    if (gdk_display_get_default()) gdk_notify_startup_complete();
}

GApplication* newInstance(const char* id, GApplicationFlags flags) {
    if (!g_application_id_is_valid(id)) id = nullptr;
    return G_APPLICATION(
        g_object_new(talvik_instance_get_type(), "application-id", id, "flags", flags, nullptr));
}

}  // namespace talvik::gtk_view
