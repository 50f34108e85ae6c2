// Who the program is towards the desktop, and the build constants it shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "console/app.h"

namespace talvik::console {

// Fixed when the program is built; "DEV" by default.
extern const std::string Version;

std::string makerDomain();   // the text of the maker's link
std::string makerHomePage();  // where it leads
std::string manualPage();     // usage.html at the root of the product's site

// The PNG compiled into the program.
std::span<const std::uint8_t> resourceIconPng();
// The same picture at 128 pixels, scaled when the program was built.
std::span<const std::uint8_t> smallIconPng();

// The metadata record handed to the application object.
AppMetadata appMetadata();

}  // namespace talvik::console
