# Checks the build's own graph of layers (layer_graph.txt, written by
# tests/CMakeLists.txt from the targets' properties):
# - each layer's library links only to layers below it;
# - each compiles with no include root of its own layer's peers or of a layer
#   above it, and with no directory of the source tree, from which every
#   header could be found.
# Run as: cmake -DGRAPH=<file> -DSOURCE_DIR=<top> -DINCLUDE_ROOTS=<build>/include -P ...
cmake_minimum_required(VERSION 3.25)

file(STRINGS "${GRAPH}" lines)
set(layers "")
foreach(line IN LISTS lines)
  if(line MATCHES "^layer ([^ ]+) ([0-9]+)$")
    list(APPEND layers ${CMAKE_MATCH_1})
    set(rank_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endif()
endforeach()
if(NOT layers)
  message(FATAL_ERROR "no layers in ${GRAPH}")
endif()

set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "^links ([^ ]+) ?(.*)$")
    set(layer ${CMAKE_MATCH_1})
    string(REGEX REPLACE "\\$<LINK_ONLY:([^>]*)>" "\\1" links "${CMAKE_MATCH_2}")
    foreach(linked IN LISTS links)
      if(DEFINED rank_${linked} AND NOT rank_${linked} LESS rank_${layer})
        list(APPEND problems "${layer} (layer ${rank_${layer}}) links to ${linked} (layer ${rank_${linked}})")
      endif()
    endforeach()
  elseif(line MATCHES "^includes ([^ ]+) ?(.*)$")
    set(layer ${CMAKE_MATCH_1})
    set(includes "${CMAKE_MATCH_2}")
    foreach(dir IN LISTS includes)
      string(FIND "${dir}/" "${SOURCE_DIR}/src/" in_sources)
      if(in_sources EQUAL 0)
        list(APPEND problems "${layer} compiles with the source directory ${dir}")
      endif()
      if(dir MATCHES "^${INCLUDE_ROOTS}/([^/]+)$")
        set(owner ${CMAKE_MATCH_1})
        if(NOT owner STREQUAL layer AND DEFINED rank_${owner} AND
           NOT rank_${owner} LESS rank_${layer})
          list(APPEND problems "${layer} (layer ${rank_${layer}}) sees the headers of ${owner}")
        endif()
      endif()
    endforeach()
    if(NOT "${INCLUDE_ROOTS}/${layer}" IN_LIST includes AND NOT layer STREQUAL "kartello")
      list(APPEND problems "${layer} has no include root of its own")
    endif()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The build breaks the layering:\n  ${text}")
endif()
list(LENGTH layers count)
message(STATUS "The ${count} layers link only downward.")
