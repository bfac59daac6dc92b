# Checks the #include lines of src/ against the layering of the program:
# - src/platform includes only platform/ headers of the project;
# - the subsystems above it include no backend header and no SDL, curses or
#   POSIX header: they talk to the console model and the file services only;
# - the card store includes no screen: only platform/, store/ and the
#   failure-location table;
# - no include climbs out with "../" past the layers' include roots (the
#   build checks the rest: layering_build_check.cmake and the probes).
# Run as: cmake -DSOURCE_DIR=<top> -P layering_check.cmake

set(problems "")

file(GLOB_RECURSE platform_files "${SOURCE_DIR}/src/platform/*.h" "${SOURCE_DIR}/src/platform/*.cpp")
foreach(path IN LISTS platform_files)
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"platform/")
      list(APPEND problems "${path}: ${line}")
    endif()
  endforeach()
endforeach()

set(forbidden_above
  "\"platform/window/" "\"platform/terminal/" "\"platform/headless/"
  "<SDL" "<curses" "<ncurses" "<term.h>" "<unistd.h>" "<sys/" "<fcntl.h>" "<dirent.h>"
  "<signal.h>" "<pthread.h>" "<termios.h>" "<poll.h>" "<dlfcn.h>")
foreach(area shell store cards pictures settings printing errors)
  file(GLOB_RECURSE area_files "${SOURCE_DIR}/src/${area}/*.h" "${SOURCE_DIR}/src/${area}/*.cpp")
  foreach(path IN LISTS area_files)
    file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      foreach(bad IN LISTS forbidden_above)
        string(FIND "${line}" "${bad}" at)
        if(NOT at EQUAL -1)
          list(APPEND problems "${path}: ${line}")
        endif()
      endforeach()
      if(line MATCHES "\"\\.\\./")
        list(APPEND problems "${path}: ${line} (a relative include passes by the layers' include roots)")
      endif()
      if(area STREQUAL "store" AND line MATCHES "\"" AND
         NOT line MATCHES "\"(platform/|store/|errors/locations.h)")
        list(APPEND problems "${path}: ${line} (the store includes no screen)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Includes that break the layering:\n  ${text}")
endif()
message(STATUS "The includes keep the layering.")
