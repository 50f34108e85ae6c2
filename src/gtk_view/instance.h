// The program's instance on the session bus, and the launch that started
// this process. A later launch hands its startup id (X11) or activation token
// (Wayland) to the running instance, which brings its window forward with it:
// the compositor lets a window take the focus on a launch's token, and the
// desktop's "starting" indicator for that launch ends.
#pragma once

#include <gio/gio.h>

namespace talvik::gtk_view {

// Before GTK starts: takes this launch's token out of the environment
// (DESKTOP_STARTUP_ID, or XDG_ACTIVATION_TOKEN from newer launchers), so no
// child the program starts inherits it. A malformed one is dropped.
void takeLaunchToken();

// After the display opened: the window this process shows first presents
// itself with the launch's token, where GTK did not take it itself (Wayland).
void offerLaunchTokenToDisplay();

// This launch's token is not for a window (a background start): the launch
// is over as far as the desktop is concerned.
void endLaunch();

// A GApplication (id null when not valid) whose remote calls carry this
// launch's token, and whose received calls hand the caller's token to the
// display before the window comes forward, and end that launch afterwards.
GApplication* newInstance(const char* id, GApplicationFlags flags);

}  // namespace talvik::gtk_view
