# Linux desktop integration and the Debian package (scripts/package builds it with CPack).
# Everything lands below the GNU install directories; the package installs below /usr only.

# The maker's name and addresses live in app_metadata.h; read them from there.
file(STRINGS ${PROJECT_SOURCE_DIR}/src/common/app_metadata.h _tarvelo_metadata
  REGEX "(COMPANY_FOLDER|AUTHOR_EMAIL|WEBSITE_URL) = \"")
foreach(_name COMPANY_FOLDER AUTHOR_EMAIL WEBSITE_URL)
  if(NOT _tarvelo_metadata MATCHES "${_name} = \"([^\"]+)\"")
    message(FATAL_ERROR "app_metadata.h names no ${_name}")
  endif()
  set(TARVELO_${_name} ${CMAKE_MATCH_1})
endforeach()
string(SUBSTRING ${TARVELO_RELEASE_DATE} 0 4 TARVELO_RELEASE_YEAR)

add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${PROJECT_BINARY_DIR}/packaging)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvelo)
set(CPACK_PACKAGE_VENDOR ${TARVELO_COMPANY_FOLDER})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVELO_COMPANY_FOLDER} <${TARVELO_AUTHOR_EMAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${TARVELO_WEBSITE_URL})
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "solo-mining cost calculator with a German desktop window
Tarvelo tells private users what proof-of-work mining on their own PC costs
and can be expected to bring: coins and euros per day, electricity cost and
break-even price, the cost of a mined coin against buying it directly, and the
waiting time and probability of a first solo block. It compares coins, ranks
GPUs, probes the local hardware and prepares solo mining with an official
miner only after explicit confirmation. All texts are German; the command line
works without the window.")
# The program's and the window module's libraries (Qt among them) become dependencies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
