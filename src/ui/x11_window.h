// The few window-system requests GLFW has no call for, made on the X11
// window under it. Kept apart so Xlib's macros stay out of the renderer.
#pragma once

struct GLFWwindow;

namespace talvik::ui {

// Sets or clears the ICCCM urgency hint (XUrgencyHint in WM_HINTS), which
// desktops that refuse to hand over the focus still show, e.g. by flashing
// the task bar entry.
void setX11Urgency(GLFWwindow* window, bool urgent);

}  // namespace talvik::ui
