# Turns the root certificate bundle into a C++ source, so the program carries its own list of
# trusted authorities and never reads the system's store at run time.
# Usage: cmake -DINPUT=<bundle.pem> -DOUTPUT=<file.cpp> -P embed_roots.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
if(size EQUAL 0)
  message(FATAL_ERROR "the root certificate bundle ${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT}; do not edit.\n"
"#include \"net/roots.h\"\n\n"
"namespace net {\n"
"namespace {\n"
"constexpr char bundle[${size}] = {\n${bytes}\n};\n"
"}  // namespace\n\n"
"std::string_view builtin_root_certificates() { return {bundle, sizeof bundle}; }\n\n"
"}  // namespace net\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
