// Talvik: a LAN text pager. With arguments it is a command (--help, send,
// listen, ...) that needs no display; without (or with --background), it
// builds the application and its window, then runs the event loop until the
// window is closed or the station is asked to end; --quit asks that.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <variant>

#include "cli/cli.h"
#include "cli/secret.h"
#include "alert/beep_other.h"
#include "base/process.h"
#include "base/translation.h"
#include "console/app.h"
#include "console/view_model.h"
#include "console/identity.h"
#include "gtk_view/gtk_view.h"

int main(int argc, char** argv) {
    std::array<bool, 3> reopened{};
    talvik::base::ensureStandardDescriptors(&reopened);  // before anything opens a descriptor
    talvik::base::setUpTranslation();
    const auto station = talvik::cli::stationLaunch(argc, argv);
    if (!station) return talvik::cli::run(argc, argv, reopened[1]);
    using namespace talvik::console;
    using talvik::gtk_view::Launch;
    const Launch launch = *station == talvik::cli::StationLaunch::background ? Launch::background
                          : *station == talvik::cli::StationLaunch::quit     ? Launch::quit
                                                                              : Launch::window;
    App app(appMetadata());
    talvik::gtk_view::Session session(app, launch);
    if (!session.displayFailure().empty()) {
        std::fprintf(stderr, "talvik: %s\n", session.displayFailure().c_str());
        return 1;
    }
    if (session.handedOver()) return 0;  // the running Talvik came forward, or ends
    if (launch == Launch::quit) {
        std::fprintf(stderr, "%s\n",
                     talvik::base::tr("talvik: no Talvik is running in this desktop session")
                         .c_str());
        return 1;
    }
    ConsoleOptions options;
    // The same secret as send and listen; a refused file is said, not used.
    auto secret = talvik::cli::startingSecret(talvik::cli::Environment::fromProcess());
    if (auto* refused = std::get_if<talvik::cli::SecretRefused>(&secret)) {
        std::fprintf(stderr, "%s\n", refused->message.c_str());
    } else {
        options.secret = std::move(std::get<std::string>(secret));
    }
    ConsoleModel model(app, std::move(options));
    const int status = session.run(model);
    talvik::alert::stopAlertSound();  // no player outlives us
    // Worker threads (senders, ring, sound) are never joined: the process
    // ends here without waiting for them or tearing down what they use.
    std::fflush(stdout);
    _exit(status);
}
