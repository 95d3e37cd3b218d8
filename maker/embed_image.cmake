# Turns a built image into a C++ byte array for the maker's resources.
# -DINPUT=<image> -DOUTPUT=<cpp> -DSYMBOL=<name>; a missing image fails the build.
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "${INPUT} has not been built; the maker embeds the real image and has no stand-in")
endif()
file(SIZE "${INPUT}" size)
if(size EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
file(READ "${INPUT}" hex HEX)
# Sixteen bytes a line (CMake's regular expressions have no counted repeats).
string(REGEX REPLACE "(................................)" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// ${name} as built, embedded as a resource.\n"
  "#include <cstddef>\n"
  "extern const unsigned char ${SYMBOL}[];\n"
  "extern const size_t ${SYMBOL}Size;\n"
  "const unsigned char ${SYMBOL}[] = {\n${bytes}\n};\n"
  "const size_t ${SYMBOL}Size = sizeof ${SYMBOL};\n")
