# Archives read in place (ZIP, 7-Zip, LZH, tar, CAB, ISO 9660): the target
# ipftext_libarchive.
#
# A native build links Debian's libarchive (libarchive-dev). The Windows and
# WebAssembly builds compile the same version from Debian's source package,
# with zlib from Debian's source for deflate (cmake/debian-source.sh
# unpacks both into third_party/), each with its own build and this build's
# toolchain; they have no bzip2, xz or LZMA.
if(CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
  include(ExternalProject)
  set(IPFTEXT_LIBARCHIVE_SOURCE ${CMAKE_SOURCE_DIR}/third_party/libarchive CACHE PATH
    "The unpacked source of libarchive, for builds that compile it")
  set(IPFTEXT_ZLIB_SOURCE ${CMAKE_SOURCE_DIR}/third_party/zlib CACHE PATH
    "The unpacked source of zlib, for builds that compile libarchive")
  foreach(source IN ITEMS ${IPFTEXT_LIBARCHIVE_SOURCE}/libarchive/archive.h ${IPFTEXT_ZLIB_SOURCE}/zlib.h)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "No ${source}: run cmake/debian-source.sh libarchive libarchive-dev 3.6.2-1+deb12u5 "
        "libarchive and cmake/debian-source.sh zlib zlib1g-dev 1:1.2.13.dfsg-1 zlib (they need dpkg-dev and "
        "deb-src lines, which they add as root), or set IPFTEXT_LIBARCHIVE_SOURCE and IPFTEXT_ZLIB_SOURCE")
    endif()
  endforeach()
  set(prefix ${CMAKE_BINARY_DIR}/archive-libraries)
  if(WIN32)
    set(zlib_library ${prefix}/lib/libzlibstatic.a)
    set(archive_library ${prefix}/lib/libarchive_static.a)
  else()
    set(zlib_library ${prefix}/lib/libz.a)
    set(archive_library ${prefix}/lib/libarchive.a)
  endif()
  set(common -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF)
  ExternalProject_Add(ipftext_zlib_build
    SOURCE_DIR ${IPFTEXT_ZLIB_SOURCE}
    CMAKE_ARGS ${common}
    BUILD_BYPRODUCTS ${zlib_library})
  # Its readers and their decoders only: no program of its own, no test,
  # nothing that this build does not compile from its source.
  ExternalProject_Add(ipftext_libarchive_build
    SOURCE_DIR ${IPFTEXT_LIBARCHIVE_SOURCE}
    DEPENDS ipftext_zlib_build
    CMAKE_ARGS ${common} -DENABLE_ZLIB=ON -DZLIB_LIBRARY=${zlib_library} -DZLIB_INCLUDE_DIR=${prefix}/include
      -DENABLE_OPENSSL=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF
      -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF
      -DENABLE_PCRE2POSIX=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF
      -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=OFF -DENABLE_TEST=OFF -DENABLE_MBEDTLS=OFF
      -DENABLE_NETTLE=OFF -DENABLE_WERROR=OFF -DENABLE_INSTALL=ON
    BUILD_BYPRODUCTS ${archive_library})
  file(MAKE_DIRECTORY ${prefix}/include)
  add_library(ipftext_libarchive STATIC IMPORTED GLOBAL)
  set_target_properties(ipftext_libarchive PROPERTIES IMPORTED_LOCATION ${archive_library}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
    INTERFACE_LINK_LIBRARIES ${zlib_library})
  add_dependencies(ipftext_libarchive ipftext_libarchive_build)
else()
  find_package(LibArchive 3.6)
  if(NOT LibArchive_FOUND)
    message(FATAL_ERROR "libarchive not found: apt-get install libarchive-dev")
  endif()
  add_library(ipftext_libarchive INTERFACE)
  target_include_directories(ipftext_libarchive SYSTEM INTERFACE ${LibArchive_INCLUDE_DIRS})
  target_link_libraries(ipftext_libarchive INTERFACE ${LibArchive_LIBRARIES})
endif()
