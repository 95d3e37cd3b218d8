# Flat real-mode images: g++ in 16-bit mode, a linker script that puts the entry at
# offset 0, objcopy to a flat binary, and a size check that fails the build rather
# than cutting the image.

set(REALMODE_CXX_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-stack-protector -nostdlib
  -fno-threadsafe-statics -fno-builtin -mno-red-zone -Wall -Wextra)

# add_realmode_image(<target> OUTPUT <file> LINKER_SCRIPT <ld> SIZE <bytes> SOURCES <src>... [DEPENDS <t>...])
# The image is padded with zeros to exactly SIZE bytes; more code and data than that is a build error.
# The linker script sees SIZE as the symbol IMAGE_SIZE.
function(add_realmode_image target)
  cmake_parse_arguments(RM "" "OUTPUT;LINKER_SCRIPT;SIZE" "SOURCES;DEPENDS" ${ARGN})
  set(objects ${target}_objects)
  add_library(${objects} OBJECT ${RM_SOURCES})
  target_compile_options(${objects} PRIVATE ${REALMODE_CXX_FLAGS})
  target_compile_definitions(${objects} PRIVATE REALMODE_IMAGE=1)
  set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(RM_DEPENDS)
    add_dependencies(${objects} ${RM_DEPENDS})
  endif()
  set(elf ${CMAKE_CURRENT_BINARY_DIR}/${target}.elf)
  add_custom_command(
    OUTPUT ${RM_OUTPUT}
    COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -nostdlib -static -no-pie -Wl,--build-id=none
            -Wl,--defsym=IMAGE_SIZE=${RM_SIZE} -Wl,-T,${RM_LINKER_SCRIPT} -Wl,-Map,${elf}.map -o ${elf} $<TARGET_OBJECTS:${objects}>
    COMMAND ${OBJCOPY} -O binary ${elf} ${RM_OUTPUT}.raw
    COMMAND ${CMAKE_COMMAND} -DINPUT=${RM_OUTPUT}.raw -DOUTPUT=${RM_OUTPUT} -DSIZE=${RM_SIZE}
            -P ${PROJECT_SOURCE_DIR}/cmake/PadImage.cmake
    DEPENDS ${objects} $<TARGET_OBJECTS:${objects}> ${RM_LINKER_SCRIPT} ${PROJECT_SOURCE_DIR}/cmake/PadImage.cmake
    COMMAND_EXPAND_LISTS
    COMMENT "Linking flat real-mode image ${RM_OUTPUT}")
  add_custom_target(${target} ALL DEPENDS ${RM_OUTPUT})
endfunction()
