# Writes OUT: one string constant per script of SCRIPTS (a list of paths),
# named after the file (core.js → webshell::core_script()).
set(text "// Generated from webshell/scripts/*.js; do not edit.\n#include \"webshell/scripts.hpp\"\n\nnamespace webshell {\n")
foreach(path ${SCRIPTS})
  get_filename_component(name ${path} NAME_WE)
  file(READ ${path} content)
  # A raw string literal whose delimiter the script cannot contain.
  string(FIND "${content}" ")webshell_js\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${path} contains the raw string delimiter")
  endif()
  string(APPEND text "\nstd::string_view ${name}_script() noexcept {\n    static constexpr char text[] = R\"webshell_js(${content})webshell_js\";\n    return {text, sizeof text - 1};\n}\n")
endforeach()
string(APPEND text "\n}  // namespace webshell\n")
file(WRITE ${OUT}.tmp "${text}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
