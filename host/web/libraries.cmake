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
set(libarchive_build ${CMAKE_BINARY_DIR}/libarchive)
set(libarchive_options)
foreach(off OPENSSL MBEDTLS NETTLE LIBB2 LZ4 LZO LZMA ZSTD BZip2 LIBXML2 EXPAT PCREPOSIX LIBGCC CNG
            TAR CPIO CAT XATTR ACL ICONV TEST INSTALL WERROR)
  list(APPEND libarchive_options -DENABLE_${off}=OFF)
endforeach()
ExternalProject_Add(libarchive_web_build
  SOURCE_DIR ${READERS_LIBARCHIVE_SOURCE}
  BINARY_DIR ${libarchive_build}
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DCMAKE_BUILD_TYPE=MinSizeRel
             -DBUILD_SHARED_LIBS=OFF -DENABLE_ZLIB=ON ${libarchive_options}
             -DZLIB_INCLUDE_DIR=${READERS_ZLIB_SOURCE} -DZLIB_LIBRARY=$<TARGET_FILE:zlib_web>
  BUILD_COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS
                ${CMAKE_COMMAND} --build ${libarchive_build} --target archive_static --parallel 8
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
