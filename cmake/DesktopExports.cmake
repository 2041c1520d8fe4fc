# Writes the program's dynamic list (OUT) from the desktop library (LIBRARY):
# every name the library refers to or defines, as `nm -D` (NM) lists it. The
# program exports only those of them it defines, so the library still binds
# to the program's copy of each function and of each inline function's data.
execute_process(COMMAND ${NM} -D --format=posix ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(text "{\n")
foreach(line IN LISTS lines)
  # "name[@version] type [value size]"
  string(REGEX REPLACE "[@ ].*" "" name "${line}")
  if(name)
    string(APPEND text "  ${name};\n")
  endif()
endforeach()
string(APPEND text "};\n")
# Written only when it changed, so that the program is linked again only then.
file(WRITE ${OUT}.new "${text}")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
