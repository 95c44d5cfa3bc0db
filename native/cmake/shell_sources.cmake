# The shell's sources in their three groups, one list for every build that compiles them (the program
# and its tests here, the fuzz targets in fuzz.cmake).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)

set(QY_SHELL_DIR ${CMAKE_CURRENT_SOURCE_DIR}/src/shell)

# Sources that read the build's version or updater key are compiled once per program (see
# qy_shell_program); every other shell source once for all of them.
file(GLOB QY_SHELL_CORE_ALL CONFIGURE_DEPENDS ${QY_SHELL_DIR}/core/*.cpp)
file(GLOB QY_SHELL_ALL CONFIGURE_DEPENDS ${QY_SHELL_DIR}/*.cpp ${QY_SHELL_DIR}/plugins/*.cpp)
set(QY_SHELL_CORE_SOURCES)
set(QY_SHELL_SOURCES)
set(QY_SHELL_PROGRAM_SOURCES)
foreach(src IN LISTS QY_SHELL_CORE_ALL QY_SHELL_ALL)
  file(STRINGS ${src} reads_build REGEX "kVersion|QY_APP_VERSION|QY_UPDATER_PUBLIC_KEY")
  if(reads_build)
    list(APPEND QY_SHELL_PROGRAM_SOURCES ${src})
  elseif(src IN_LIST QY_SHELL_CORE_ALL)
    list(APPEND QY_SHELL_CORE_SOURCES ${src})
  else()
    list(APPEND QY_SHELL_SOURCES ${src})
  endif()
endforeach()
