# Writes the JavaScript list of the settings' fields from
# src/c_interface/settings.def, with INPUT and OUTPUT set (by include(), or
# cmake -DINPUT=... -DOUTPUT=... -P): for npm's index.js (require) and the
# web page (a script that defines ipftextSettingFields), each field by its
# place in ipftext_settings after the size.
file(STRINGS "${INPUT}" lines REGEX "^IPFTEXT_SETTING\\(")
set(fields "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^IPFTEXT_SETTING\\(([a-z_]+), \"([A-Za-z]+)\", ([a-z]+), ([0-9A-Fx]+), ([0-9A-Fx]+), \"([^\"]*)\"\\)$")
    message(FATAL_ERROR "${INPUT}: a line not in the form of the others: ${line}")
  endif()
  set(name "${CMAKE_MATCH_2}")
  set(kind "${CMAKE_MATCH_3}")
  set(default_value "${CMAKE_MATCH_4}")
  set(largest "${CMAKE_MATCH_5}")
  set(choices "")
  if(NOT CMAKE_MATCH_6 STREQUAL "")
    string(REPLACE " " "\", \"" quoted "${CMAKE_MATCH_6}")
    set(choices ", choices: [\"${quoted}\"]")
  endif()
  string(APPEND fields "  { name: \"${name}\", kind: \"${kind}\", default: ${default_value}, largest: ${largest}${choices} },\n")
endforeach()
file(WRITE "${OUTPUT}.new"
  "// Made by the build from src/c_interface/settings.def: edit that file, not this one.\n"
  "// The fields of ipftext_settings after its size, in order, each with its\n"
  "// default and the largest value it takes.\n"
  "var ipftextSettingFields = [\n${fields}];\n"
  "if (typeof module === \"object\" && module.exports) module.exports = ipftextSettingFields;\n")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
