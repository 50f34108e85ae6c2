#include "cli/listen.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "cli/page_output.h"
#include "cli/secret.h"
#include "link/receiver.h"
#include "base/translation.h"
#include "base/unique_fd.h"
#include "base/untrusted_text.h"

namespace talvik::cli {
namespace {

using namespace std::chrono_literals;

// How long the end waits for a page being written; a reader that stopped
// reading (a stuck pipe) must not keep Ctrl+C from ending the program.
constexpr auto kWriteGrace = 2s;

// What the listening thread shares with the waiting one.
struct Shared {
    Streams streams;
    bool json = false;
    link::Squelch squelch;
    base::UniqueFd ended;  // eventfd: the thread reports a failure

    std::mutex outputMu;
    std::condition_variable written;  // writing went false
    bool stopping = false;            // under outputMu: print nothing more
    bool writing = false;             // under outputMu: a page is being written
    CopyFilter copies;                // under outputMu

    void end() {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(ended.get(), &one, sizeof one);
    }

    // On the listening thread, for each page the squelch let through.
    // Only this thread writes pages; the lock is not held while it does,
    // so the end can stop waiting for a write that never finishes.
    void print(std::string_view message, const std::string& sender) {
        const auto now = std::chrono::system_clock::now();
        {
            std::lock_guard lock(outputMu);
            if (stopping) return;
            if (!copies.firstCopy(sender, message, CopyFilter::Clock::now())) return;
            writing = true;
        }
        const ReceivedPage page{now, sender, message};
        // One write per page, so pages never interleave in a pipe.
        const bool ok = writeAll(streams.out, json ? pageJson(page) : pageLine(page));
        {
            std::lock_guard lock(outputMu);
            writing = false;
            if (!ok) stopping = true;
        }
        written.notify_all();
        if (!ok) end();
    }

    // Stops printing; false when a page is still being written after the grace.
    bool stop() {
        std::unique_lock lock(outputMu);
        stopping = true;
        return written.wait_for(lock, kWriteGrace, [this] { return !writing; });
    }
};

std::string bindAddressText(const std::string& frequency) {
    return frequency.substr(0, frequency.find(' '));
}

}  // namespace

std::string tuneErrorText(link::TuneOutcome outcome, const std::string& address,
                          std::uint16_t port, int cause) {
    const std::string shown = "'" + base::displayText(address) + "'";
    const std::string endpoint = base::displayText(address) + ":" + std::to_string(port);
    switch (outcome) {
        case link::TuneOutcome::addressUnresolved:
            return base::tr("talvik: --frequency %s is not an IPv4 address", {shown});
        case link::TuneOutcome::notLocal:
            return base::tr("talvik: --frequency %s is not an address of this machine", {shown});
        case link::TuneOutcome::portBusy:
            return base::tr("talvik: cannot bind %s: %s", {endpoint, std::strerror(cause)});
        case link::TuneOutcome::listenFailed:
            return base::tr("talvik: receiving on %s failed: %s", {endpoint, std::strerror(cause)});
        case link::TuneOutcome::bound:
            break;
    }
    return base::tr("talvik: listening on %s", {endpoint});
}

namespace {

// SIGINT and SIGTERM taken as events rather than handled: blocked here,
// before the listening thread starts (it inherits the mask), and read from
// the signalfd returned (none when that cannot be had).
base::UniqueFd takeEndSignals() {
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    if (::pthread_sigmask(SIG_BLOCK, &endSignals, nullptr) != 0) return {};
    return base::UniqueFd(::signalfd(-1, &endSignals, SFD_CLOEXEC));
}

// The receiver reports on standard error; a failed tuning ends the listen.
link::ReceiverBindings listenBindings(Shared& shared, const std::string& where,
                                      std::uint16_t port) {
    link::ReceiverBindings bindings;
    bindings.readSquelch = [&shared] { return shared.squelch; };
    bindings.port = port;
    bindings.report = [&shared, where, port](link::TuneOutcome outcome, int cause) {
        writeLine(shared.streams.err, link::statusText(outcome));
        writeLine(shared.streams.err, tuneErrorText(outcome, where, port, cause));
        shared.end();
    };
    bindings.showTuned = [&shared](std::string capcode) {
        writeLine(shared.streams.err, "MY CAPCODE: " + capcode);
        writeLine(shared.streams.err, link::statusText(link::TuneOutcome::bound));
    };
    return bindings;
}

}  // namespace

int runListen(const ListenCommand& command, const Environment& env, const Streams& streams) {
    if (env.outputWasClosed) {
        writeLine(streams.err, base::tr("talvik: standard output is closed: received pages would go nowhere"));
        return 1;
    }
    auto squelch = resolveSquelch(command.squelch, env);
    if (auto* refusal = std::get_if<SecretRefused>(&squelch)) {
        writeLine(streams.err, refusal->message);
        return 2;
    }

    const base::UniqueFd signals = takeEndSignals();

    Shared shared;
    shared.streams = streams;
    shared.json = command.json;
    shared.squelch = std::get<link::Squelch>(squelch);
    shared.ended = base::UniqueFd(::eventfd(0, EFD_CLOEXEC));
    if (!signals || !shared.ended) {
        writeLine(streams.err, base::tr("talvik: cannot wait for signals"));
        return 1;
    }

    auto receiver = std::make_unique<link::Receiver>(
        listenBindings(shared, bindAddressText(command.frequency), env.port));
    receiver->setIncomingHandler([&shared](std::string_view message, const std::string& sender) {
        shared.print(message, sender);
    });
    receiver->tuneFrequency(command.frequency);

    pollfd fds[2] = {{signals.get(), POLLIN, 0}, {shared.ended.get(), POLLIN, 0}};
    while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
    }
    const int status = fds[0].revents != 0 && fds[1].revents == 0 ? 0 : 1;

    // Stop printing, then close the tuning (which joins its thread). If a
    // page is stuck in a write nobody reads, the thread is left to the
    // process's end instead.
    if (shared.stop()) {
        receiver.reset();
    } else {
        [[maybe_unused]] link::Receiver* abandoned = receiver.release();
        std::fflush(nullptr);
        ::_exit(status);  // the thread still uses what this frame owns
    }
    return status;
}

}  // namespace talvik::cli
