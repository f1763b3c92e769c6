# SPDX-License-Identifier: MIT
# The codec's sources, for every build of the library (the native ones here
# and the WebAssembly one in web/).
set(MAGIMAGE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/format/result_codes.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format/mag_facts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/format/mag_pixels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoder/mag_source.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoder/mag_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoder/maki01_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decoder/decoder_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder/mag_sink.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder/mag_start.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder/mag_encoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder/encoder_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoder/colour_loops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/levels/codec_levels.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/c_api_common.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/c_api_decoder.cpp
    ${CMAKE_CURRENT_LIST_DIR}/api/c_api_encoder.cpp
)
