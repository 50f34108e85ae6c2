// Talvik: a LAN text pager. Builds the application and its window, then runs
// the event loop until the window is closed.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>

#include "console/app.h"
#include "console/console_window.h"
#include "console/identity.h"
#include "gtk_view/gtk_view.h"

int main() {
    // Each thread that allocates would get a malloc arena of its own, and each
    // arena keeps freed pages resident: two serve the UI thread and the short
    // workers without contention worth measuring.
    mallopt(M_ARENA_MAX, 2);
    using namespace talvik::console;
    App app(appMetadata());
    talvik::gtk_view::Session session(app);
    if (session.handedOver()) return 0;  // the running Talvik came forward
    auto console = buildConsole(app);
    const int status = session.run(console->window);
    // Worker threads (senders, ring, sound) are never joined: the process
    // ends here without waiting for them or tearing down what they use.
    std::fflush(stdout);
    _exit(status);
}
