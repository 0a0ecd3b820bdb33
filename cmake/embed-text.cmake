# Writes a C++ source that holds a text file of the tree as a string, with
# INPUT, OUTPUT and NAME set (by include(), or cmake -DINPUT=... -P):
# The variable, `extern const std::string_view NAME` in namespace ipf, is
# the file's bytes exactly. They are written as hexadecimal escapes, so that
# no character of the file can end the string.
file(READ "${INPUT}" bytes HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${bytes}")
# Lines of 16 bytes, each a string of its own that the compiler joins.
set(sixteen "")
foreach(i RANGE 15)
  string(APPEND sixteen "\\\\x[0-9a-f][0-9a-f]")
endforeach()
string(REGEX REPLACE "(${sixteen})" "\\1\"\n    \"" lines "${escaped}")
string(LENGTH "${bytes}" hex_length)
math(EXPR length "${hex_length} / 2")
get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.new"
  "// Made by the build from ${source_name}: edit that file, not this one.\n"
  "#include <string_view>\n\nnamespace ipf {\n\nextern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}(\n    \"${lines}\", ${length});\n\n}  // namespace ipf\n")
# Replaced only when it differs, so that nothing rebuilds for the same text.
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
