# Copies SOURCE to DESTINATION when its SHA-256 equals EXPECTED; otherwise the
# build stops. Run with cmake -P.
if(NOT EXISTS "${SOURCE}")
  message(FATAL_ERROR "${SOURCE} is missing; run scripts/setup (npm ci) first")
endif()
file(SHA256 "${SOURCE}" actual)
if(NOT actual STREQUAL EXPECTED)
  message(FATAL_ERROR "${SOURCE} has SHA-256 ${actual}, expected ${EXPECTED}; "
                      "the installed package is not the pinned one")
endif()
configure_file("${SOURCE}" "${DESTINATION}" COPYONLY)
