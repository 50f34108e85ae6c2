// What the window asks of the window system: identity (WM_CLASS, icon), a
// fixed size, and coming to the front when a page arrives.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <span>

namespace talvik::gtk_view {

// Before GTK opens the display: the application id as the program name
// (the Wayland app id, WM_CLASS's name), as the desktop entry is named.
void setProgramIdentity(const char* applicationId, const char* applicationName);
// After GTK started, before any window: the application id as WM_CLASS's
// class too, the desktop entry's StartupWMClass.
void setProgramClass(const char* applicationId);
// The size of the window's content (its one child) in device-independent
// units, fixed: on X11 and Wayland alike, the window's decorations and
// shadows come around it.
void setFixedContentSize(GtkWindow* window, GtkWidget* content, int width, int height);
// Gives the window the icon from the PNG compiled into the program, in the
// few sizes window managers use; bad bytes leave it without one.
void setWindowIcon(GtkWindow* window, std::span<const std::uint8_t> png);
// Shows the window, restores it if minimised, raises it and gives it the
// focus; where the window manager refuses, the urgency hint asks for
// attention until the user comes (cleared when the window is active).
void raiseWindow(GtkWindow* window);

}  // namespace talvik::gtk_view
