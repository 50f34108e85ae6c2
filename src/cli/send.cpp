#include "cli/send.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "addressing/capcode.h"
#include "cli/secret.h"
#include "link/transmitter.h"

namespace talvik::cli {
namespace {

// A message and its trailing newline; one byte more shows it is too long.
constexpr std::size_t kReadLimit = link::RX_BUFFER_SIZE + 2;

std::string tooLongText(std::size_t bytes) {
    std::string text = "talvik: message too long: one page holds at most " +
                       std::to_string(link::RX_BUFFER_SIZE) + " bytes";
    if (bytes > 0) text += ", this one would be " + std::to_string(bytes);
    return text + "; nothing sent";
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

int runSend(const SendCommand& command, const Environment& env, const Streams& streams) {
    auto squelch = resolveSquelch(command.squelch, env);
    if (auto* refusal = std::get_if<SecretRefused>(&squelch)) {
        writeLine(streams.err, refusal->message);
        return 2;
    }
    const link::Squelch settings = std::get<link::Squelch>(squelch);

    // As TRANSMIT does: the destination first, so a wrong one reads no input.
    const std::string destination = addressing::resolveTarget(command.destination);
    if (destination.empty()) {
        writeLine(streams.err, "ERR: INVALID TARGET");
        return 2;
    }

    std::string message;
    if (command.message) {
        message = *command.message;
    } else {
        auto read = readMessage(streams.in);
        if (std::holds_alternative<MessageTooLong>(read)) {
            writeLine(streams.err, tooLongText(0));
            return 2;
        }
        if (auto* failed = std::get_if<ReadFailed>(&read)) {
            writeLine(streams.err,
                      std::string("talvik: cannot read the message: ") + std::strerror(failed->error));
            return 1;
        }
        message = std::move(std::get<std::string>(read));
    }
    if (!framePage(message, settings)) {
        writeLine(streams.err, tooLongText(link::frameOutgoing(message, settings).size()));
        return 2;
    }

    // The window's sending thread's body, run here: it frames the page again
    // the same way, sends the three copies 50 ms apart and reports. Only its
    // SENT and ERR texts are for a script; the two seconds the window keeps
    // SENT on screen are skipped.
    int status = 1;
    bool sent = false;
    link::TransmitBindings bindings;
    bindings.readSquelch = [&] { return settings; };
    bindings.setStatus = [&](const std::string& text) {
        const std::string_view shown = text;
        if (shown.substr(0, 8) == "SENT -> ") {
            sent = true;
            status = 0;
        } else if (shown.substr(0, 5) != "ERR: ") {
            return;
        }
        writeLine(streams.err, shown);
    };
    bindings.sleep = [&](std::chrono::milliseconds span) {
        if (!sent) std::this_thread::sleep_for(span);
    };
    link::sendPage(bindings, message, destination);
    return status;
}

}  // namespace talvik::cli
