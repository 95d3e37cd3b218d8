# The Windows program, cross-built with MinGW-w64 (cmake/toolchains): kestrin.exe on the real
# Windows API. The two real-mode images and the loader's check value need the Linux toolchain
# (g++ -m16, nasm), so they come from a Linux build, given as KESTRIN_LINUX_BUILD.
enable_language(RC)
set(KESTRIN_LINUX_BUILD "" CACHE PATH "A Linux build folder whose images and loader check value the program takes")
foreach(needed IN ITEMS images/BIOSTEST.SYS images/TESTLDR.BIN generated/testdisk/loader_crc.h)
  if(NOT EXISTS "${KESTRIN_LINUX_BUILD}/${needed}")
    message(FATAL_ERROR "The Windows build needs a Linux build (KESTRIN_LINUX_BUILD); "
                        "${KESTRIN_LINUX_BUILD}/${needed} is missing")
  endif()
endforeach()
set(KESTRIN_PREBUILT_IMAGES ${KESTRIN_LINUX_BUILD}/images CACHE PATH "Embed the images found in this folder" FORCE)
configure_file(${KESTRIN_LINUX_BUILD}/generated/testdisk/loader_crc.h ${CMAKE_BINARY_DIR}/generated/testdisk/loader_crc.h
               COPYONLY)

include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
# localtime_r and the other thread-safe POSIX calls of MinGW's C library.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)
# One program with nothing beside it: no DLL but those Windows ships.
add_link_options(-static)

# JSON for the report is header-only: the host's headers, and only those, through a folder
# of their own.
find_path(KESTRIN_JSON_HEADERS nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(json_folder ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${json_folder})
file(CREATE_LINK ${KESTRIN_JSON_HEADERS}/nlohmann ${json_folder}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${json_folder})

add_subdirectory(platform/common)
add_subdirectory(platform/disk)
add_subdirectory(platform/dos)
add_subdirectory(biostest)
add_subdirectory(testdisk)
add_subdirectory(platform/pc)
add_subdirectory(report)
# The Windows side of the platform (the real <windows.h>), then the class library and the
# maker over it.
add_subdirectory(platform/front_ends)
add_subdirectory(platform/win32)
add_subdirectory(platform/classlib)
add_subdirectory(maker)
