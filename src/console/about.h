// The About dialog that the CFG tab's ABOUT button opens.
#pragma once

#include "console/app.h"
#include "console/widgets.h"

namespace talvik::console {

// Builds new content each time and shows it as a modal dialog over the window.
void showAbout(App& app, Window& mainWindow);

}  // namespace talvik::console
