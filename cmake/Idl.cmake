# Code generation from IDL, by our own back end for omniidl.

find_package(PkgConfig REQUIRED)
find_program(KEP_OMNIIDL omniidl REQUIRED)
set(KEP_IDL_DIR ${PROJECT_SOURCE_DIR}/Framework/idl)
set(KEP_IDL_FILES kep kepi keps kepa implserv pinger)

# kep_generate_idl(<list> <file.idl> <directory> <name> [<back-end option>...])
# Generates <name>.h and <name>.cpp in <directory>, and appends both to <list>.
function(kep_generate_idl list idl directory name)
    set(backend ${KEP_IDL_DIR}/backend)
    set(outputs ${directory}/${name}.h ${directory}/${name}.cpp)
    list(TRANSFORM ARGN PREPEND -Wb OUTPUT_VARIABLE options)
    file(MAKE_DIRECTORY ${directory})
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${CMAKE_COMMAND} -E env PYTHONDONTWRITEBYTECODE=1
                ${KEP_OMNIIDL} -p ${backend} -bkepcxx -Wbinclude=keplibhelper/idl ${options}
                -I ${KEP_IDL_DIR} -C ${directory} ${idl}
        DEPENDS ${idl} ${KEP_IDL_DIR}/kep.idl ${backend}/kepcxx.py ${backend}/kepcxx_mapping.py
        VERBATIM)
    set(${list} ${${list}} ${outputs} PARENT_SCOPE)
endfunction()

# kep_generate_stock_idl(<list> <file.idl> <directory>)
# The same with omniidl's own C++ back end, for the peers of the tests and benchmarks. They link PkgConfig::OMNIDYNAMIC.
function(kep_generate_stock_idl list idl directory)
    cmake_path(GET idl STEM name)
    set(outputs ${directory}/${name}.hh ${directory}/${name}SK.cc ${directory}/${name}DynSK.cc)
    file(MAKE_DIRECTORY ${directory})
    add_custom_command(OUTPUT ${outputs}
        COMMAND ${KEP_OMNIIDL} -bcxx -Wba -Wbtp -I ${KEP_IDL_DIR} -C ${directory} ${idl}
        DEPENDS ${idl} ${KEP_IDL_DIR}/kep.idl
        VERBATIM)
    set_source_files_properties(${outputs} PROPERTIES COMPILE_OPTIONS -w)
    set(${list} ${${list}} ${outputs} PARENT_SCOPE)
    pkg_check_modules(OMNIDYNAMIC REQUIRED QUIET IMPORTED_TARGET omniDynamic4)
endfunction()
