# Keeps the include graph pointing one way: only src/qt (and main.cpp, and the
# GUI tests) may see Qt or include a header from src/qt.
#   cmake -DSOURCE_DIR=<repo> -DBINARY_DIR=<build> -P check_layering.cmake
set(failures "")

file(GLOB_RECURSE sources "${SOURCE_DIR}/src/*.cpp" "${SOURCE_DIR}/src/*.h"
                          "${SOURCE_DIR}/tests/*.cpp" "${SOURCE_DIR}/tests/*.h")
foreach(file IN LISTS sources)
  file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
  if(rel MATCHES "^src/qt/" OR rel STREQUAL "src/main.cpp" OR rel MATCHES "^tests/qt/")
    continue()
  endif()
  file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q|qt/)")
  foreach(line IN LISTS includes)
    string(STRIP "${line}" line)
    list(APPEND failures "${rel}: ${line}")
  endforeach()
endforeach()

# A compile line outside the Qt folder that carries Qt's include path means a
# target links Qt that should not.
set(commands_file "${BINARY_DIR}/compile_commands.json")
if(EXISTS "${commands_file}")
  file(READ "${commands_file}" commands)
  string(JSON count LENGTH "${commands}")
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON file GET "${commands}" ${i} file)
      string(JSON command GET "${commands}" ${i} command)
      if(NOT file MATCHES "^${SOURCE_DIR}/(src|tests)/" OR file MATCHES "^${SOURCE_DIR}/(src/qt|tests/qt)/"
         OR file STREQUAL "${SOURCE_DIR}/src/main.cpp")
        continue()
      endif()
      if(command MATCHES "[/ ]qt6|QtCore|QtWidgets|QtWebEngine")
        file(RELATIVE_PATH rel "${SOURCE_DIR}" "${file}")
        list(APPEND failures "${rel}: compiled with Qt's include path")
      endif()
    endforeach()
  endif()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "layering: Qt reached outside src/qt:\n  ${text}")
endif()
message(STATUS "layering: every Qt include is inside src/qt")
