// The About dialog that the CFG tab's ABOUT button opens.
#pragma once

#include "ui/app.h"
#include "ui/widgets.h"

namespace talvik::ui {

// Builds new content each time and shows it as a modal dialog over the window.
void showAbout(App& app, Window& mainWindow);

}  // namespace talvik::ui
