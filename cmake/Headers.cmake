# Include folders of their own, one per target.
#
# A source names another unit's header by its path from the top of the project
# ("engine/archive_core.h"), but no target has the top of the project as an include folder.
# Each target lists the headers it offers instead; a folder in the build tree made for that
# target holds a forwarding header for each of them, under the same path. A target reaches
# only the headers of what it links: the window or the command line cannot include an
# engine internal by accident, and a test that needs one says so by linking the internals.
#
#   tessalune_headers(<target> PUBLIC|PRIVATE|INTERFACE <header>...)
#
# Headers are named relative to the calling CMakeLists.txt (or absolute).
function(tessalune_headers target scope)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  set(wanted "")
  foreach(header IN LISTS ARGN)
    get_filename_component(absolute "${header}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${absolute}")
    # Written only when it changes, so a new configuration rebuilds nothing.
    file(CONFIGURE OUTPUT "${root}/${relative}" CONTENT "#include \"${absolute}\"\n")
    list(APPEND wanted "${root}/${relative}")
  endforeach()
  # A header taken off the list must not stay reachable through an old forwarder.
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${root}/*")
  foreach(file IN LISTS present)
    if(NOT file IN_LIST wanted)
      file(REMOVE "${file}")
    endif()
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()
