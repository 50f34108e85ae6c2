// The About dialog.
#include "console/about.h"

#include "console/identity.h"

namespace talvik::console {

// Stacks the name with its version, a maker line and a link in one box, then hands the box to the
// main window as a dialog with a Close button.
void showAbout(App& app, Window& mainWindow) {
    auto box = std::make_unique<VBox>();
    box->make<Label>("TALVIK " + Version, Align::Center, TextStyle{.bold = true, .monospace = true});
    box->make<Label>("by ORVANE", Align::Center, TextStyle{.monospace = true});
    box->make<Hyperlink>(makerDomain(), makerHomePage(), app.linkOpener(), Align::Center);
    mainWindow.showDialog(std::make_unique<Dialog>("About", std::move(box), "Close"));
}

}  // namespace talvik::console
