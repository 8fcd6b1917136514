# The compiled permission record of window "main": resolved from the shell's
# permission manifests and the window's grant list whenever either changes.
# The resolver fails the build when a count differs from the shell's own.
find_program(CORVINDLE_PYTHON3 python3 REQUIRED)
file(GLOB CORVINDLE_PERMISSION_MANIFESTS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/webshell/permissions/*.json)
set(CORVINDLE_GRANT_LIST ${CMAKE_SOURCE_DIR}/config/permissions/main.json)
set(CORVINDLE_PERMISSION_RECORD ${CMAKE_BINARY_DIR}/generated/webshell/main_window_permissions.cpp)
add_custom_command(
  OUTPUT ${CORVINDLE_PERMISSION_RECORD}
  COMMAND ${CORVINDLE_PYTHON3} ${CMAKE_SOURCE_DIR}/tools/permissions/resolve.py
          --manifests ${CMAKE_SOURCE_DIR}/webshell/permissions
          --grants ${CORVINDLE_GRANT_LIST}
          --output ${CORVINDLE_PERMISSION_RECORD}
          --function main_window_permissions
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/permissions/resolve.py ${CORVINDLE_PERMISSION_MANIFESTS} ${CORVINDLE_GRANT_LIST}
  COMMENT "Resolving the permission set of window main"
  VERBATIM)
target_sources(webshell PRIVATE ${CORVINDLE_PERMISSION_RECORD})
