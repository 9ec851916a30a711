# Build-time settings of the launcher, compiled in as one generated header.
# The version has one source, the project's VERSION; the page's package files must name the same.
set(QV_APP_VERSION ${PROJECT_VERSION})
foreach(package_file package.json package-lock.json)
  set(package_path ${PROJECT_SOURCE_DIR}/ui/${package_file})
  if(EXISTS ${package_path})
    file(READ ${package_path} package_text)
    string(JSON package_version ERROR_VARIABLE package_error GET "${package_text}" version)
    if(NOT package_version STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "ui/${package_file} names version \"${package_version}\"; the project "
                          "is ${PROJECT_VERSION} (CMakeLists.txt, project VERSION)")
    endif()
  endif()
endforeach()
set(QV_RELEASE_SERVER "https://releases.quorvale.example" CACHE STRING "Release server (scheme, host, port)")
set(QV_DEFAULT_LOBBY_ADDRESS "lobby.quorvale.example:27400" CACHE STRING "Default lobby address")
set(QV_ADHOC_SERVER "adhoc.quorvale.example" CACHE STRING "The emulator's ad-hoc server host")
set(QV_WEBSITE "https://quorvale.example" CACHE STRING "The community's web site")
set(QV_EMULATOR_DOWNLOAD_PAGE "https://www.ppsspp.org/download/" CACHE STRING "Emulator download page")
set(QV_CLEAN_IMAGE_SIZE 418873344 CACHE STRING "Length of the clean release image")
set(QV_CLEAN_IMAGE_MD5 "18d1169cefed2d5ed77a599694f2f871" CACHE STRING "MD5 of the clean release image")

set(QV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_config.h.in ${QV_GENERATED_DIR}/build_config.h @ONLY)
