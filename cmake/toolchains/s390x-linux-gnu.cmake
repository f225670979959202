# Cross build for IBM Z Linux (big-endian, no SSE2): the plain forms of the
# vector routines on a host of the other byte order (scripts/test_cross.sh).
set(cross_arch s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
