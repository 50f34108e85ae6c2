// Identity and build constants.
#include "console/identity.h"

namespace talvik::console {

// Supplies the program's name, version, web addresses and icons from build-time macros and
// embedded PNG arrays, with appMetadata gathering what the application needs to identify itself.
extern const std::uint8_t kIconPng[];
// The array is declared without a bound, so its length has to come from this constant.
extern const std::size_t kIconPngSize;
extern const std::uint8_t kSmallIconPng[];
extern const std::size_t kSmallIconPngSize;

const std::string Version = TALVIK_VERSION;

std::string makerDomain() { return TALVIK_MAKER_DOMAIN; }
std::string makerHomePage() { return TALVIK_MAKER_HOME; }
std::string manualPage() { return std::string("https://") + TALVIK_MANUAL_HOST + "/usage.html"; }

// The span views static data, so it stays valid after return.
std::span<const std::uint8_t> resourceIconPng() { return {kIconPng, kIconPngSize}; }
std::span<const std::uint8_t> smallIconPng() { return {kSmallIconPng, kSmallIconPngSize}; }

AppMetadata appMetadata() {
    AppMetadata m;
    m.id = TALVIK_APP_ID;
    m.name = "talvik";
    m.icon = resourceIconPng();
    m.smallIcon = smallIconPng();
    return m;
}

}  // namespace talvik::console
