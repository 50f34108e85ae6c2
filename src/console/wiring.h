// The one place where the console reaches the paging link and the alert:
// the receiver, the transmitter, the ring cycle and the pager state, bound
// to the view-model. Worker threads get copies of what they need and change
// the values only through tasks posted to the UI thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "addressing/address_watch.h"
#include "alert/ack_channel.h"
#include "alert/pager_state.h"
#include "alert/ring_cycle.h"
#include "link/receiver.h"
#include "link/transmitter.h"
#include "console/page_log.h"

namespace talvik::console {

class ConsoleModel;

struct Wiring {
    std::shared_ptr<alert::PagerState> state = std::make_shared<alert::PagerState>();
    std::shared_ptr<alert::AckChannel> ackChannel;
    std::shared_ptr<PageLog> pages = std::make_shared<PageLog>();
    // The model the posted tasks change; null once it is gone.
    std::shared_ptr<ConsoleModel*> target;
    alert::RingBindings ring;
    std::unique_ptr<link::Receiver> receiver;
    link::IncomingHandler incoming;  // logs the page, then rings
    link::TransmitBindings transmitter;
    std::function<void(link::Receiver&, const std::string&)> tuneWith;
    addressing::AddressWatch addressWatch;  // posts refreshAddresses on a change

    void handleIncoming(std::string_view message, const std::string& senderText) const;
    void tune(const std::string& entry) const;
    std::string transmit(const std::string& destination, const std::string& payload) const;
    // Ends the alert and marks the pages it covered as acknowledged.
    void stopRinging() const;
    void setSquelch(bool on, const std::string& secret) const;
    bool squelchOn() const;
    std::size_t payloadByteLimit() const;
    // Stops listening; tasks still queued then change nothing.
    void stop();
};

std::unique_ptr<Wiring> wireConsole(ConsoleModel& model);

}  // namespace talvik::console
