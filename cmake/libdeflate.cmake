# Deflate, for the pictures' PNG files: the target ipftext_deflate.
#
# A native build links Debian's libdeflate (libdeflate-dev). The Windows and
# WebAssembly builds compile the same version from Debian's source package
# (cmake/libdeflate-source.sh unpacks it into third_party/libdeflate), so
# that every build writes the same compressed bytes.
if(CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
  set(IPFTEXT_LIBDEFLATE_SOURCE ${CMAKE_SOURCE_DIR}/third_party/libdeflate CACHE PATH
    "The unpacked source of libdeflate, for builds that compile it")
  if(NOT EXISTS ${IPFTEXT_LIBDEFLATE_SOURCE}/libdeflate.h)
    message(FATAL_ERROR "No libdeflate source at ${IPFTEXT_LIBDEFLATE_SOURCE}: run cmake/libdeflate-source.sh "
      "(it needs dpkg-dev and a deb-src line, which it adds as root), or set IPFTEXT_LIBDEFLATE_SOURCE")
  endif()
  file(GLOB libdeflate_sources ${IPFTEXT_LIBDEFLATE_SOURCE}/lib/*.c ${IPFTEXT_LIBDEFLATE_SOURCE}/lib/x86/*.c
    ${IPFTEXT_LIBDEFLATE_SOURCE}/lib/arm/*.c)
  add_library(ipftext_deflate STATIC ${libdeflate_sources})
  target_include_directories(ipftext_deflate SYSTEM PUBLIC ${IPFTEXT_LIBDEFLATE_SOURCE})
  # Its own code, built as its own build does: none of this project's
  # warnings, which are errors in CI.
  set_target_properties(ipftext_deflate PROPERTIES C_STANDARD 99 COMPILE_WARNING_AS_ERROR OFF
    POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
  target_compile_options(ipftext_deflate PRIVATE -w -O2)
  if(EMSCRIPTEN)
    target_compile_options(ipftext_deflate PRIVATE ${IPFTEXT_WASM_OPTIONS})
  endif()
else()
  find_path(LIBDEFLATE_INCLUDE_DIR libdeflate.h)
  find_library(LIBDEFLATE_LIBRARY deflate)
  if(NOT LIBDEFLATE_INCLUDE_DIR OR NOT LIBDEFLATE_LIBRARY)
    message(FATAL_ERROR "libdeflate not found: apt-get install libdeflate-dev")
  endif()
  add_library(ipftext_deflate INTERFACE)
  target_include_directories(ipftext_deflate SYSTEM INTERFACE $<BUILD_INTERFACE:${LIBDEFLATE_INCLUDE_DIR}>)
  # The installed static library names it as its users' linker finds it.
  target_link_libraries(ipftext_deflate INTERFACE $<BUILD_INTERFACE:${LIBDEFLATE_LIBRARY}> $<INSTALL_INTERFACE:deflate>)
endif()
