# System DLLs that are not KnownDLLs, imported on first call instead of at
# load time.
#
# Windows resolves a load-time import of a DLL that is not a KnownDLL by
# searching the program's own folder first. The installer runs from a
# downloads folder and restarts itself elevated, so a DLL of that name placed
# beside it would run with its rights. A delay-loaded DLL is loaded by the
# first call into it, after the entry point has limited the search to
# System32 (src/main.cpp).
#
# corvindle_delay_import(<name>) makes the imported library delayed::<name>
# from the toolchain's import library lib<name>.a: its function names become a
# .def file, and dlltool turns that into a delay-import library. mingw's
# __delayLoadHelper2 (libmingwex, linked by default) resolves the calls.
function(corvindle_delay_import name)
  set(out_dir ${CMAKE_BINARY_DIR}/delayload)
  set(def ${out_dir}/${name}.def)
  set(lib ${out_dir}/lib${name}_delay.a)
  find_library(import_lib_${name} NAMES lib${name}.a REQUIRED)
  set(import_lib ${import_lib_${name}})
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${import_lib})

  if(NOT EXISTS ${lib} OR ${import_lib} IS_NEWER_THAN ${lib} OR ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${lib})
    file(MAKE_DIRECTORY ${out_dir})
    execute_process(COMMAND ${CMAKE_NM} --defined-only ${import_lib}
                    OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    # Every import of the library appears as "__imp_<name>", and a function
    # also as its code thunk "T <name>". Only functions can be delay-loaded.
    string(REGEX MATCHALL "[0-9a-f]+ T [A-Za-z_][A-Za-z0-9_@?$]*" thunks "${symbols}")
    set(exports "")
    foreach(line IN LISTS thunks)
      string(REGEX REPLACE "^[0-9a-f]+ T " "" symbol "${line}")
      if(symbols MATCHES "I __imp_${symbol}\n")
        string(APPEND exports "  ${symbol}\n")
      endif()
    endforeach()
    if(exports STREQUAL "")
      message(FATAL_ERROR "no functions found in ${import_lib}")
    endif()
    file(WRITE ${def} "LIBRARY ${name}.dll\nEXPORTS\n${exports}")
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${def} --dllname ${name}.dll --output-delaylib ${lib}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()

  add_library(delayed::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(delayed::${name} PROPERTIES IMPORTED_LOCATION ${lib})
endfunction()

foreach(dll bcrypt crypt32 dwmapi winhttp wintrust)
  corvindle_delay_import(${dll})
endforeach()
