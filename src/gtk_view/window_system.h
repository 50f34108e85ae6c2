// What the window asks of the window system: identity (WM_CLASS, icon), a
// fixed size, and coming to the front when a page arrives.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <span>

namespace talvik::gtk_view {

// Before GTK opens the display: WM_CLASS "talvik", "Talvik".
void setProgramIdentity(const char* applicationName);
// The window's size in device-independent units, fixed when asked.
void setFixedSize(GtkWindow* window, int width, int height, bool fixed);
// The icon from the PNG compiled into the program, in the few sizes window
// managers use; empty for bad bytes. Needs no display: any thread may call it.
using IconSizes = std::shared_ptr<GList>;  // of GdkPixbuf, freed with the list
IconSizes decodeIconSizes(std::span<const std::uint8_t> png);
void setWindowIcon(GtkWindow* window, const IconSizes& icons);
// Shows the window, restores it if minimised, raises it and gives it the
// focus; where the window manager refuses, the urgency hint asks for
// attention until the user comes (cleared when the window is active).
void raiseWindow(GtkWindow* window);

}  // namespace talvik::gtk_view
