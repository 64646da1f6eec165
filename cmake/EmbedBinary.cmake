# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<name> -DNAMESPACE=<ns> -P EmbedBinary.cmake
# Writes a C++ source that defines `const unsigned char SYMBOL[]` with the
# bytes of INPUT and `const size_t SYMBOLSize` with their number.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n  " array "${array}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace ${NAMESPACE} {\nextern const unsigned char ${SYMBOL}[];\nextern const size_t ${SYMBOL}Size;\nalignas(16) const unsigned char ${SYMBOL}[] = {\n  ${array}\n};\nconst size_t ${SYMBOL}Size = ${size};\n}\n")
