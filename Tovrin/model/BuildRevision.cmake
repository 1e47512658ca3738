# Run at every build: writes the source revision into OUTPUT, touching the
# file only when the revision changed, so an unchanged tree rebuilds nothing.
#   cmake -DGIT=<git or empty> -DSOURCE_DIR=<tree> -DOUTPUT=<file> -P BuildRevision.cmake
set(revision "")
if(GIT)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE described RESULT_VARIABLE status ERROR_QUIET
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    set(revision "${described}")
  endif()
endif()
set(content "// Written at every build by BuildRevision.cmake.
#include \"Tovrin/model/BuildInfo.hpp\"

std::string_view tovrin::BuildInfo::revision() {
    return R\"tovrin(${revision})tovrin\";
}
")
set(previous "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT previous STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
