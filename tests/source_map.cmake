# Keeps the README's map of the source tree whole and true: every module of src/
# (a .h or .cpp basename; main is the process entry and needs no row) must be
# named by a row of the table under "Layout of the source tree", and the row's
# part must be where CMakeLists.txt builds the module: "window" for a module
# whose .cpp is in CARVALIS_GUI_SOURCES, "entry" for one in
# CARVALIS_ENTRY_SOURCES, "report" for one in CARVALIS_REPORT_SOURCES, "core"
# for every other. A row may name modules by a
# pattern such as `src/Fonction_Calcul_*`.
#
# Run by ctest as: cmake -DSOURCE_DIR=... -DWINDOW_SOURCES=a,b -DENTRY_SOURCES=c,d -DREPORT_SOURCES=e,f
# -P source_map.cmake

cmake_minimum_required(VERSION 3.16)

set(readme ${SOURCE_DIR}/README.md)
string(REPLACE "," ";" window_sources "${WINDOW_SOURCES}")
string(REPLACE "," ";" entry_sources "${ENTRY_SOURCES}")
string(REPLACE "," ";" report_sources "${REPORT_SOURCES}")

# ---- The modules of src/, each with the part that CMakeLists.txt builds it into.
file(GLOB module_files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(modules)
foreach(file ${module_files})
    get_filename_component(module ${file} NAME_WLE)
    list(APPEND modules ${module})
endforeach()
list(REMOVE_DUPLICATES modules)

function(built_part module out)
    if(NOT EXISTS ${SOURCE_DIR}/src/${module}.cpp)
        set(${out} "" PARENT_SCOPE) # a header alone is compiled into whoever includes it
    elseif("src/${module}.cpp" IN_LIST window_sources)
        set(${out} window PARENT_SCOPE)
    elseif("src/${module}.cpp" IN_LIST entry_sources)
        set(${out} entry PARENT_SCOPE)
    elseif("src/${module}.cpp" IN_LIST report_sources)
        set(${out} report PARENT_SCOPE)
    else()
        set(${out} core PARENT_SCOPE)
    endif()
endfunction()

# ---- The rows of the table. The text is made safe for CMake lists first: ';'
# separates list items and brackets group them.
file(READ ${readme} text)
string(FIND "${text}" "## Layout of the source tree" start)
if(start EQUAL -1)
    message(FATAL_ERROR "README.md has no section \"Layout of the source tree\"")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
string(REGEX REPLACE "\n## .*" "" text "${text}") # up to the next section
string(REGEX REPLACE "[][;]" "," text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(problems)
set(covered)
foreach(line ${lines})
    if(NOT line MATCHES "^\\|([^|]*)\\|([^|]*)\\|")
        continue()
    endif()
    string(STRIP "${CMAKE_MATCH_1}" paths)
    string(STRIP "${CMAKE_MATCH_2}" part)
    string(REGEX MATCHALL "`src/[^`]+`" named "${paths}")
    if(NOT named)
        continue()
    endif()
    if(NOT part MATCHES "^(window|core|entry|report)$")
        list(APPEND problems "README.md: the row of ${paths}: part \"${part}\", not window, core, entry or report")
        continue()
    endif()
    foreach(path ${named})
        string(REGEX REPLACE "^`src/(.*)`$" "\\1" pattern "${path}")
        string(REGEX REPLACE "\\.(h|cpp)$" "" pattern "${pattern}")
        string(REPLACE "*" ".*" pattern "${pattern}")
        set(matched FALSE)
        foreach(module ${modules})
            if(module MATCHES "^${pattern}$")
                set(matched TRUE)
                list(APPEND covered ${module})
                built_part(${module} built)
                if(built AND NOT built STREQUAL part)
                    list(APPEND problems
                         "src/${module}: README.md's source-tree table says ${part}, CMakeLists.txt builds it as ${built}")
                endif()
            endif()
        endforeach()
        if(NOT matched)
            list(APPEND problems "README.md's source-tree table names ${path}, which is no module of src/")
        endif()
    endforeach()
endforeach()

foreach(module ${modules})
    if(NOT module IN_LIST covered AND NOT module STREQUAL main)
        list(APPEND problems "src/${module}: missing from README.md's source-tree table")
    endif()
endforeach()

if(problems)
    list(JOIN problems "\n" report)
    message(FATAL_ERROR "${report}")
endif()
list(LENGTH modules count)
message(STATUS "README.md's source-tree table names all ${count} modules of src/, each in its part")
