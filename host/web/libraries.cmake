# Libraries Debian ships for the host only, compiled for the web page from
# the upstream source of Debian's source packages (scripts/web.sh fetches
# them): zlib_web and libarchive_web, for the targets that use them.
enable_language(C)
foreach(library ZLIB LIBARCHIVE)
  set(READERS_${library}_SOURCE "" CACHE PATH "upstream source of a library the module compiles (scripts/web.sh fetches it)")
endforeach()
if(NOT EXISTS ${READERS_ZLIB_SOURCE}/inflate.c
   OR NOT EXISTS ${READERS_LIBARCHIVE_SOURCE}/libarchive/archive_read.c)
  message(FATAL_ERROR "READERS_ZLIB_SOURCE and READERS_LIBARCHIVE_SOURCE "
                      "must name the libraries' sources: run scripts/web.sh")
endif()

# zlib: inflating zip members and gzip streams for libarchive, and the font
# file (gzip-compressed, as console-data ships it).
set(z ${READERS_ZLIB_SOURCE})
add_library(zlib_web STATIC ${z}/adler32.c ${z}/compress.c ${z}/crc32.c ${z}/deflate.c ${z}/gzclose.c
            ${z}/gzlib.c ${z}/gzread.c ${z}/gzwrite.c ${z}/infback.c ${z}/inffast.c ${z}/inflate.c
            ${z}/inftrees.c ${z}/trees.c ${z}/uncompr.c ${z}/zutil.c)
target_include_directories(zlib_web SYSTEM PUBLIC ${z})
target_compile_definitions(zlib_web PRIVATE HAVE_UNISTD_H HAVE_STDARG_H)
target_compile_options(zlib_web PRIVATE -w)

# libarchive, configured with its own CMake project for the readers the
# archive drives use with what they need: zip's deflate (zlib), tar, gzip;
# no crypto, iconv, XML or other decompressors (their formats' members do
# not open, as with any member libarchive cannot read).
include(ExternalProject)
set(READERS_WEB_JOBS 8 CACHE STRING "parallel jobs of libarchive's build (scripts/web.sh: as its own)")
set(libarchive_build ${CMAKE_BINARY_DIR}/libarchive)
set(libarchive_options)
foreach(off OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX LIBGCC CNG
            TAR CPIO CAT XATTR ACL ICONV TEST INSTALL WERROR)
  list(APPEND libarchive_options -DENABLE_${off}=OFF)
endforeach()
list(APPEND libarchive_options -DCMAKE_BUILD_TYPE=MinSizeRel -DBUILD_SHARED_LIBS=OFF -DENABLE_ZLIB=ON)
set(libarchive_configure -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} ${libarchive_options}
    -DZLIB_INCLUDE_DIR=${READERS_ZLIB_SOURCE} -DZLIB_LIBRARY=$<TARGET_FILE:zlib_web>)

# Each of libarchive's few hundred configure checks is a compile and link
# with emcc, minutes in all: libarchive_checks.cmake holds their answers for
# one emscripten and one libarchive, named by its key line, and preloads
# the configure's cache when the key is this build's (the same emscripten,
# libarchive version, CMake files and options); any other build checks in
# full. scripts/libarchive_checks.sh compares the file with a full configure
# and writes it anew (--update).
set(libarchive_cmake_files ${READERS_LIBARCHIVE_SOURCE}/CMakeLists.txt)
file(GLOB libarchive_cmake_modules ${READERS_LIBARCHIVE_SOURCE}/build/cmake/*)
list(SORT libarchive_cmake_modules)
set(libarchive_checks_inputs "${libarchive_options}")
foreach(file ${libarchive_cmake_files} ${libarchive_cmake_modules})
  file(SHA256 ${file} hash)
  list(APPEND libarchive_checks_inputs ${hash})
endforeach()
string(SHA256 libarchive_checks_hash "${libarchive_checks_inputs}")
file(STRINGS ${READERS_LIBARCHIVE_SOURCE}/build/version libarchive_version LIMIT_COUNT 1)
set(libarchive_checks_key
    "emscripten ${EMSCRIPTEN_VERSION}, libarchive ${libarchive_version}, build files ${libarchive_checks_hash}")
set(libarchive_checks ${CMAKE_CURRENT_LIST_DIR}/libarchive_checks.cmake)
set(libarchive_cached_key)
if(EXISTS ${libarchive_checks})
  file(STRINGS ${libarchive_checks} libarchive_cached_key REGEX "^# key: " LIMIT_COUNT 1)
endif()
if(libarchive_cached_key STREQUAL "# key: ${libarchive_checks_key}")
  set(libarchive_preload -C ${libarchive_checks})
else()
  set(libarchive_preload)
  message(STATUS "libarchive's configure checks run in full: ${libarchive_checks} is for another build "
                 "(scripts/libarchive_checks.sh --update writes it for ${libarchive_checks_key})")
endif()
# What scripts/libarchive_checks.sh needs to configure as this build does.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/libarchive_checks/configure_args.txt
     CONTENT "$<JOIN:${libarchive_configure},\n>\n")
file(WRITE ${CMAKE_BINARY_DIR}/libarchive_checks/key.txt "${libarchive_checks_key}\n")
file(WRITE ${CMAKE_BINARY_DIR}/libarchive_checks/source.txt "${READERS_LIBARCHIVE_SOURCE}\n")

ExternalProject_Add(libarchive_web_build
  SOURCE_DIR ${READERS_LIBARCHIVE_SOURCE}
  BINARY_DIR ${libarchive_build}
  CMAKE_ARGS ${libarchive_preload} ${libarchive_configure}
  BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS
                ${CMAKE_COMMAND} --build ${libarchive_build} --target archive_static --parallel ${READERS_WEB_JOBS}
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${libarchive_build}/libarchive/libarchive.a
  DEPENDS zlib_web)
add_library(libarchive_web STATIC IMPORTED)
set_target_properties(libarchive_web PROPERTIES
  IMPORTED_LOCATION ${libarchive_build}/libarchive/libarchive.a
  INTERFACE_INCLUDE_DIRECTORIES ${READERS_LIBARCHIVE_SOURCE}/libarchive
  INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
  INTERFACE_LINK_LIBRARIES zlib_web)
add_dependencies(libarchive_web libarchive_web_build)
