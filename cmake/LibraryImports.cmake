# Lists what a program must export for one of its libraries that it loads and
# that uses the program's own code: every symbol of namespace orlo the library
# leaves undefined. Writes a linker script that makes the program take those symbols
# from its archives (EXTERN) and a dynamic list that exports them.
# -DNM=<nm> -DLIBRARY=<library> -DSCRIPT=<out.ld> -DLIST=<out.list>
execute_process(COMMAND ${NM} -D --undefined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} could not read ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^ \n]*4orlo[^ \n]*" symbols "${listing}")
list(REMOVE_DUPLICATES symbols)
list(SORT symbols)
list(JOIN symbols "\n  " extern_lines)
set(list_lines "")
foreach(symbol ${symbols})
  string(APPEND list_lines "  \"${symbol}\";\n")
endforeach()
file(WRITE ${SCRIPT}.new "EXTERN(\n  ${extern_lines}\n)\n")
file(WRITE ${LIST}.new "{\n${list_lines}};\n")
# Unchanged files keep their times, so the program is not linked again.
file(COPY_FILE ${SCRIPT}.new ${SCRIPT} ONLY_IF_DIFFERENT)
file(COPY_FILE ${LIST}.new ${LIST} ONLY_IF_DIFFERENT)
