# Turns a binary file into a C++ source defining a byte array, so the program
# carries its pictures without reading files at run time:
#   cmake -DINPUT=in.png -DOUTPUT=out.cpp -DSYMBOL=kIconPng -P embed_file.cmake
# defines talvik::console::SYMBOL[] and SYMBOLSize.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT} "// Generated from ${name} at build time; do not edit.\n#include <cstddef>\n#include <cstdint>\nnamespace talvik::console {\nextern const std::uint8_t ${SYMBOL}[];\nextern const std::size_t ${SYMBOL}Size;\nalignas(16) const std::uint8_t ${SYMBOL}[] = {\n${bytes}\n};\nconst std::size_t ${SYMBOL}Size = ${size};\n}  // namespace talvik::console\n")
