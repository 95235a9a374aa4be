# `mapdump info` prints the first view's centre in degrees: for the town
# fixture, the centre of its four addresses (53.50915, 13.2138).
# cmake -DMAPBUILD=... -DMAPDUMP=... -DFIXTURES=... -DOUT=... -P info_centre.cmake
file(REMOVE_RECURSE ${OUT})
execute_process(COMMAND ${MAPBUILD} ${FIXTURES}/town.osm --out ${OUT} --quiet RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mapbuild failed (${rc}): ${err}")
endif()
file(GLOB maps ${OUT}/*.mlp)
execute_process(COMMAND ${MAPDUMP} info ${maps} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mapdump info failed (${rc}): ${err}")
endif()
if(NOT out MATCHES "\ncentre: 53\\.509[0-9][0-9], 13\\.21[34][0-9][0-9]\n")
  message(FATAL_ERROR "no centre line near 53.50915, 13.2138 in:\n${out}")
endif()
file(REMOVE_RECURSE ${OUT})
