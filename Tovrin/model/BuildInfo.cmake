# What the About view tells of this build. Settings and licence texts are
# written into BuildSettings.cpp when the build is configured; the source
# revision into BuildRevision.cpp at every build.
set(TOVRIN_COPYRIGHT "" CACHE STRING "Copyright line shown in About (empty: the built-in line)")
set(TOVRIN_AUTHOR "" CACHE STRING "Author line shown in About (empty: the built-in line)")
set(TOVRIN_AUTHOR_SITE_URL "" CACHE STRING "Address of the author's site; About shows its link only when set")
set(TOVRIN_AUTHOR_CHAT_URL "" CACHE STRING "Address of the author's chat channel; About shows its link only when set")
set(TOVRIN_AUTHOR_CHAT_TITLE "Chat" CACHE STRING "Title of the chat link in About")

# The licence texts as the system's packages install them.
set(tovrin_licence_files
    LIBXML2 /usr/share/doc/libxml2-dev/copyright
    LIBZIP /usr/share/doc/libzip-dev/copyright
    ICU /usr/share/doc/libicu-dev/copyright
    NLOHMANN_JSON /usr/share/doc/nlohmann-json3-dev/copyright
    APACHE2 /usr/share/common-licenses/Apache-2.0)
while(tovrin_licence_files)
  list(POP_FRONT tovrin_licence_files name path)
  if(EXISTS "${path}")
    file(READ "${path}" hex HEX)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${path}")
  else()
    # A system that leaves out the packages' documentation still builds; the
    # disclosure then says where the text was looked for.
    message(WARNING "${path} not found: the About view will say so in place of its text")
    string(HEX "This text was not found when this program was built: ${path}" hex)
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," TOVRIN_LICENCE_${name} "${hex}")
endwhile()
configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildSettings.cpp.in ${CMAKE_CURRENT_BINARY_DIR}/BuildSettings.cpp @ONLY)

find_program(TOVRIN_GIT git)
if(NOT TOVRIN_GIT)
  set(TOVRIN_GIT "")
endif()
add_custom_target(tovrin_build_revision
  COMMAND ${CMAKE_COMMAND} -DGIT=${TOVRIN_GIT} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/BuildRevision.cpp -P ${CMAKE_CURRENT_LIST_DIR}/BuildRevision.cmake
  BYPRODUCTS ${CMAKE_CURRENT_BINARY_DIR}/BuildRevision.cpp
  COMMENT "Recording the source revision" VERBATIM)
target_sources(tovrin_model PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/BuildSettings.cpp
               ${CMAKE_CURRENT_BINARY_DIR}/BuildRevision.cpp)
add_dependencies(tovrin_model tovrin_build_revision)
