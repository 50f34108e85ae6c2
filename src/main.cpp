// Talvik: a LAN text pager. Builds the application and its window, then runs
// the event loop until the window is closed.
#include <cstdio>
#include <unistd.h>

#include "ui/app.h"
#include "ui/console_window.h"
#include "ui/identity.h"

int main() {
    using namespace talvik::ui;
    App app(appMetadata());
    app.setIcon("icon.png", resourceIconPng());
    auto console = buildConsole(app);
    const int status = app.run(console->window);
    // Worker threads (senders, ring, sound) are never joined: the process
    // ends here without waiting for them or tearing down what they use.
    std::fflush(stdout);
    _exit(status);
}
