#include "cli/send.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "addressing/capcode.h"
#include "cli/secret.h"
#include "base/translation.h"
#include "base/untrusted_text.h"
#include "link/transmitter.h"

namespace talvik::cli {
namespace {

// A message and its trailing newline; one byte more shows it is too long.
constexpr std::size_t kReadLimit = link::RX_BUFFER_SIZE + 2;

std::string tooLongText(std::size_t bytes) {
    const std::string most = std::to_string(link::RX_BUFFER_SIZE);
    if (bytes == 0) {
        return base::tr("talvik: message too long: one page holds at most %s bytes; nothing sent",
                        {most});
    }
    return base::tr("talvik: message too long: one page holds at most %s bytes, this one would "
                    "be %s; nothing sent",
                    {most, std::to_string(bytes)});
}

}  // namespace

std::variant<std::string, MessageTooLong, ReadFailed> readMessage(int fd) {
    base::ReadResult read = base::readAll(fd, kReadLimit);
    if (read.error != 0) return ReadFailed{read.error};
    if (read.tooLong) return MessageTooLong{};
    if (read.text.ends_with('\n')) read.text.pop_back();
    return std::move(read.text);
}

std::optional<std::string> framePage(const std::string& message, const link::Squelch& squelch) {
    std::string payload = link::frameOutgoing(message, squelch);
    if (payload.size() > link::RX_BUFFER_SIZE) return std::nullopt;
    return payload;
}

namespace {

// The message to page, from the arguments or else standard input; when it
// cannot be had, says why on standard error and gives the exit status.
std::variant<std::string, int> gatherMessage(const SendCommand& command, const Streams& streams) {
    if (command.message) return *command.message;
    auto read = readMessage(streams.in);
    if (std::holds_alternative<MessageTooLong>(read)) {
        writeLine(streams.err, tooLongText(0));
        return 2;
    }
    if (auto* failed = std::get_if<ReadFailed>(&read)) {
        writeLine(streams.err,
                  base::tr("talvik: cannot read the message: %s", {std::strerror(failed->error)}));
        return 1;
    }
    return std::move(std::get<std::string>(read));
}

// The window's sending thread's body, run here: it frames the page again
// the same way, sends the three copies 50 ms apart and reports. Only its
// outcome is for a script; the two seconds the window keeps SENT on screen
// are skipped.
int transmit(const link::Squelch& squelch, const std::string& message,
             const std::string& destination, const Environment& env, const Streams& streams,
             const SendFunction& send) {
    int status = 1;
    bool done = false;
    link::TransmitBindings bindings;
    bindings.readSquelch = [&] { return squelch; };
    bindings.report = [&](link::SendOutcome outcome, const std::string& to,
                          const std::string& cause) {
        if (outcome == link::SendOutcome::sent) {
            writeLine(streams.err, link::statusText(outcome, to));
            status = 0;
            done = true;
        } else if (outcome == link::SendOutcome::netFail) {
            writeLine(streams.err, link::statusText(outcome));
            writeLine(streams.err,
                      base::tr("talvik: cannot send to %s: %s", {base::displayText(to), cause}));
            done = true;
        }
    };
    bindings.sleep = [&](std::chrono::milliseconds span) {
        if (!done) std::this_thread::sleep_for(span);
    };
    bindings.send = send;
    bindings.port = env.port;
    link::sendPage(bindings, message, destination);
    return status;
}

}  // namespace

int runSend(const SendCommand& command, const Environment& env, const Streams& streams,
            const SendFunction& send) {
    auto squelch = resolveSquelch(command.squelch, env);
    if (auto* refusal = std::get_if<SecretRefused>(&squelch)) {
        writeLine(streams.err, refusal->message);
        return 2;
    }
    const link::Squelch settings = std::get<link::Squelch>(squelch);

    // As TRANSMIT does: the destination first, so a wrong one reads no input.
    const std::string destination = addressing::resolveTarget(command.destination);
    if (destination.empty()) {
        writeLine(streams.err, link::statusText(link::SendOutcome::invalidTarget));
        writeLine(streams.err, base::tr("talvik: destination '%s' is no address and holds no digit",
                                        {base::displayText(command.destination)}));
        return 2;
    }

    auto message = gatherMessage(command, streams);
    if (const int* status = std::get_if<int>(&message)) return *status;
    const std::string& text = std::get<std::string>(message);
    if (!framePage(text, settings)) {
        writeLine(streams.err, tooLongText(link::frameOutgoing(text, settings).size()));
        return 2;
    }
    return transmit(settings, text, destination, env, streams, send);
}

}  // namespace talvik::cli
