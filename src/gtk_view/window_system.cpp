// The window towards the window manager: X11 where we are on X11, and what
// the compositor allows elsewhere (Wayland: present and urgency).
#include "gtk_view/window_system.h"

#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "gtk_view/gobject_ref.h"

namespace talvik::gtk_view {

void setProgramIdentity(const char* applicationId, const char* applicationName) {
    // GTK takes the program name for the Wayland app id and WM_CLASS's
    // name: the desktop matches the window to its entry by them.
    g_set_prgname(applicationId);
    g_set_application_name(applicationName);
}

void setProgramClass(const char* applicationId) {
    // GTK's own start made it the name with a capital first letter.
    gdk_set_program_class(applicationId);
}

void setFixedContentSize(GtkWindow* window, GtkWidget* content, int width, int height) {
    // Asked of the content, not the window: a window's size on Wayland holds
    // its client-side shadows (and title bar), which would take their share
    // of a size asked of the window. A non-resizable window takes the size
    // its content asks for.
    gtk_widget_set_size_request(content, width, height);
    gtk_window_set_resizable(window, FALSE);
}

void setWindowIcon(GtkWindow* window, std::span<const std::uint8_t> png) {
    if (png.empty()) return;
    Ref<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return;
    const bool read = gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr);
    const bool closed = gdk_pixbuf_loader_close(loader.get(), nullptr);
    GdkPixbuf* full = read && closed ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!full) return;
    // The window manager gets a few sizes, not one large picture: each
    // pixel of it goes over the X connection.
    GList* icons = nullptr;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        icons = g_list_append(icons, gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR));
    }
    gtk_window_set_icon_list(window, icons);  // takes references of its own
    g_list_free_full(icons, g_object_unref);
}

void raiseWindow(GtkWindow* window) {
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_window_deiconify(window);
    guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
    // A fresh server time: window managers give the focus to a request as
    // new as the user's last input, and refuse one with no time at all.
    GdkWindow* gdkWindow = gtk_widget_get_window(widget);
    if (gdkWindow && GDK_IS_X11_WINDOW(gdkWindow)) {
        timestamp = gdk_x11_get_server_time(gdkWindow);
    }
#endif
    gtk_window_present_with_time(window, timestamp);
    if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
}

}  // namespace talvik::gtk_view
