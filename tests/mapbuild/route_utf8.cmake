# `mapdump route --directions` writes the map's Latin-1 names as UTF-8, as a
# terminal shows them: "Külzweg", not a lone 0xFC byte.
# cmake -DMAPBUILD=... -DMAPDUMP=... -DFIXTURES=... -DOUT=... -P route_utf8.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${MAPBUILD} ${FIXTURES}/umlaut.osm --out ${OUT} --quiet RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mapbuild failed (${rc}): ${err}")
endif()
file(GLOB maps ${OUT}/*.mlp)
execute_process(COMMAND ${MAPDUMP} route --map ${maps} --from 53.5000,13.2010 --to 53.5040,13.2050 --directions
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mapdump route failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "Külzweg")
  message(FATAL_ERROR "no UTF-8 \"Külzweg\" in:\n${out}")
endif()
if(NOT out MATCHES "Bergring")
  message(FATAL_ERROR "no turn onto Bergring in:\n${out}")
endif()
file(REMOVE_RECURSE ${OUT})
