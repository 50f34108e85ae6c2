# Turns a binary file into a C++ source defining a byte array, so the program
# carries its icon without reading files at run time.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from the icon PNG at build time; do not edit.\n#include <cstddef>\n#include <cstdint>\nnamespace talvik::console {\nextern const std::uint8_t kIconPng[];\nextern const std::size_t kIconPngSize;\nalignas(16) const std::uint8_t kIconPng[] = {\n${bytes}\n};\nconst std::size_t kIconPngSize = ${size};\n}  // namespace talvik::console\n")
