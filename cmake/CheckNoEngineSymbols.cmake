# Fails when the library CLIENT needs a dynamic symbol that the library
# ENGINE defines (strongly: code or data of its own, not a shared template
# instance). Run as: cmake -DCLIENT=<lib> -DENGINE=<lib> -P <this file>
cmake_policy(VERSION 3.25)
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --undefined-only --format=posix ${CLIENT} OUTPUT_VARIABLE undefined
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${NM} -D --defined-only --format=posix ${ENGINE} OUTPUT_VARIABLE defined
                COMMAND_ERROR_IS_FATAL ANY)
# "name type [value size]" per line; versions ("@GLIBC_2.2.5") dropped.
string(REGEX REPLACE "(@[^ \n]*)? [^\n]*" "" undefined "${undefined}")
string(REGEX MATCHALL "[^\n ]+ [TDBRGS]" strong "${defined}")
list(TRANSFORM strong REPLACE " [TDBRGS]$" "")
string(REPLACE "\n" ";" undefined "${undefined}")
list(REMOVE_ITEM undefined "")
set(found "")
foreach(symbol IN LISTS undefined)
  if(symbol IN_LIST strong)
    list(APPEND found ${symbol})
  endif()
endforeach()
list(LENGTH undefined count)
if(found)
  list(JOIN found "\n  " text)
  message(FATAL_ERROR "${CLIENT} needs symbols that the engine defines:\n  ${text}")
endif()
message(STATUS "${count} undefined symbols of ${CLIENT}, none defined by ${ENGINE}")
