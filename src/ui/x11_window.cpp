// The ICCCM urgency hint on the GLFW window's X11 window.
#include "ui/x11_window.h"

#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xutil.h>

namespace talvik::ui {

// Reads the window's current WM hints, changes just the urgency flag and writes the whole set
// back, so the other hints survive; a window without hints starts from an empty set.
void setX11Urgency(GLFWwindow* window, bool urgent) {
    Display* display = glfwGetX11Display();
    const ::Window xwindow = glfwGetX11Window(window);
    if (!display || !xwindow) return;
    XWMHints* hints = XGetWMHints(display, xwindow);
    XWMHints fresh{};
    XWMHints* target = hints ? hints : &fresh;
    if (urgent) {
        target->flags |= XUrgencyHint;
    } else {
        target->flags &= ~XUrgencyHint;
    }
    XSetWMHints(display, xwindow, target);
    if (hints) XFree(hints);
    // Sends the queued request now, not at some later Xlib call.
    XFlush(display);
}

}  // namespace talvik::ui
