# Writes a C++ source with the bytes of files as arrays:
#   cmake -DOUTPUT=file.cpp "-DIMAGES=name=path;name=path" -P embed_files.cmake
# Each name becomes `extern const unsigned char name[]` and `extern const size_t nameSize`
# in namespace inkpopup::simulator::web.
set(text "// Generated at build time from the sample resource modules' pictures.\n#include <cstddef>\n\nnamespace inkpopup::simulator::web {\n")
foreach(item IN LISTS IMAGES)
  string(FIND "${item}" "=" at)
  string(SUBSTRING "${item}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${item}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND text "extern const unsigned char ${name}[] = {${bytes}};\nextern const size_t ${name}Size = ${size};\n")
endforeach()
string(APPEND text "}  // namespace inkpopup::simulator::web\n")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
