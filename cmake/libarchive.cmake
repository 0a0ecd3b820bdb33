# Archives read in place (ZIP, 7-Zip, LZH, tar, CAB, ISO 9660): the target
# ipftext_libarchive.
#
# A native build links Debian's libarchive (libarchive-dev). The Windows and
# WebAssembly builds compile the same version from Debian's source package,
# with zlib and bzip2 from Debian's source (cmake/archive-sources.sh
# unpacks them into third_party/), with this build's toolchain; they have
# no xz and no LZMA.
if(CMAKE_CROSSCOMPILING OR EMSCRIPTEN)
  include(ExternalProject)
  set(IPFTEXT_LIBARCHIVE_SOURCE ${CMAKE_SOURCE_DIR}/third_party/libarchive CACHE PATH
    "The unpacked source of libarchive, for builds that compile it")
  set(IPFTEXT_ZLIB_SOURCE ${CMAKE_SOURCE_DIR}/third_party/zlib CACHE PATH
    "The unpacked source of zlib, for builds that compile libarchive")
  set(IPFTEXT_BZIP2_SOURCE ${CMAKE_SOURCE_DIR}/third_party/bzip2 CACHE PATH
    "The unpacked source of bzip2, for builds that compile libarchive")
  foreach(source IN ITEMS ${IPFTEXT_LIBARCHIVE_SOURCE}/libarchive/archive.h ${IPFTEXT_ZLIB_SOURCE}/zlib.h
      ${IPFTEXT_BZIP2_SOURCE}/bzlib.h)
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "No ${source}: run cmake/archive-sources.sh (it needs dpkg-dev and deb-src "
        "lines, which it adds as root), or set IPFTEXT_LIBARCHIVE_SOURCE, IPFTEXT_ZLIB_SOURCE and IPFTEXT_BZIP2_SOURCE")
    endif()
  endforeach()
  set(prefix ${CMAKE_BINARY_DIR}/archive-libraries)
  if(WIN32)
    set(archive_library ${prefix}/lib/libarchive_static.a)
  else()
    set(archive_library ${prefix}/lib/libarchive.a)
  endif()
  # zlib and bzip2, as libdeflate is built: their files, with none of this
  # project's warnings (zlib's own build would rename a file of its source).
  function(source_library target folder)
    list(TRANSFORM ARGN PREPEND ${folder}/ OUTPUT_VARIABLE files)
    list(TRANSFORM files APPEND .c)
    add_library(${target} STATIC ${files})
    target_include_directories(${target} SYSTEM PUBLIC ${folder})
    set_target_properties(${target} PROPERTIES C_STANDARD 99 COMPILE_WARNING_AS_ERROR OFF
      POSITION_INDEPENDENT_CODE ON C_VISIBILITY_PRESET hidden)
    target_compile_options(${target} PRIVATE -w -O2)
  endfunction()
  source_library(ipftext_zlib ${IPFTEXT_ZLIB_SOURCE} adler32 compress crc32 deflate gzclose gzlib gzread gzwrite
    infback inffast inflate inftrees trees uncompr zutil)
  if(NOT WIN32)
    target_compile_definitions(ipftext_zlib PRIVATE HAVE_UNISTD_H)
  endif()
  # bzip2, for tar.bz2 and bzip2 inside ZIP and 7-Zip.
  source_library(ipftext_bzip2 ${IPFTEXT_BZIP2_SOURCE} blocksort huffman crctable randtable compress decompress bzlib)
  # libarchive by its own build, with this build's toolchain: its readers
  # and the decoders it has of its own, with zlib; no program, no test.
  ExternalProject_Add(ipftext_libarchive_build
    SOURCE_DIR ${IPFTEXT_LIBARCHIVE_SOURCE}
    DEPENDS ipftext_zlib ipftext_bzip2
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_INSTALL_PREFIX=${prefix} -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DBUILD_SHARED_LIBS=OFF
      -DENABLE_ZLIB=ON -DZLIB_LIBRARY=$<TARGET_FILE:ipftext_zlib> -DZLIB_INCLUDE_DIR=${IPFTEXT_ZLIB_SOURCE}
      -DENABLE_OPENSSL=OFF -DENABLE_LIBB2=OFF -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LZMA=OFF
      -DENABLE_ZSTD=OFF -DENABLE_BZip2=ON -DBZIP2_LIBRARIES=$<TARGET_FILE:ipftext_bzip2>
      -DBZIP2_LIBRARY_RELEASE=$<TARGET_FILE:ipftext_bzip2> -DBZIP2_INCLUDE_DIR=${IPFTEXT_BZIP2_SOURCE} -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_PCREPOSIX=OFF
      -DENABLE_PCRE2POSIX=OFF -DENABLE_CNG=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF
      -DENABLE_XATTR=OFF -DENABLE_ACL=OFF -DENABLE_ICONV=OFF -DENABLE_TEST=OFF -DENABLE_MBEDTLS=OFF
      -DENABLE_NETTLE=OFF -DENABLE_WERROR=OFF -DENABLE_INSTALL=ON
    BUILD_BYPRODUCTS ${archive_library})
  file(MAKE_DIRECTORY ${prefix}/include)
  add_library(ipftext_libarchive STATIC IMPORTED GLOBAL)
  set_target_properties(ipftext_libarchive PROPERTIES IMPORTED_LOCATION ${archive_library}
    INTERFACE_INCLUDE_DIRECTORIES ${prefix}/include
    INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC)
  if(WIN32)
    target_link_libraries(ipftext_libarchive INTERFACE ipftext_zlib ipftext_bzip2 bcrypt advapi32)
  else()
    target_link_libraries(ipftext_libarchive INTERFACE ipftext_zlib ipftext_bzip2)
  endif()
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
