# cmake -DINPUT=file.bin -DOUTPUT=file.h -DNAME=kName -P embed.cmake
# Writes the bytes of INPUT as a constexpr array for a program to carry.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.\n#pragma once\n#include <array>\n#include <cstdint>\n\ninline constexpr std::array<std::uint8_t, ${size}> ${NAME}{\n${bytes}\n};\n")
