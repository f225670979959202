# Cross build for 64-bit Arm Linux (little-endian, no SSE2): the plain forms
# of the vector routines (scripts/test_cross.sh).
set(cross_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
