# Composes one analysis walker's grammar: the walker's own file (OWN: the
# grammar header, its scopes and the rules it defines or overrides) followed
# by the common grammar (COMMON), in which every rule that the walker defines
# itself is renamed super_<rule>. References inside the common grammar keep
# the plain name and so reach the walker's rule. A rule definition is a name
# at the start of a line, alone on it in the common grammar (both files keep
# that layout). Writes OUT and, as
# Antlr3Concat.cmake does, OUT.fragments for tracing the tool's messages.
file(READ ${OWN} own)
file(READ ${COMMON} common)
# The names defined in the walker's file.
# (Brackets would group CMake list elements: they are scanned as '<'.)
string(REPLACE "[" "<" scan "\n${own}")
string(REGEX MATCHALL "\n[a-z][A-Za-z0-9_]*[ \n<]" heads "${scan}")
set(names "")
foreach(head IN LISTS heads)
  string(REGEX REPLACE "^\n([a-z][A-Za-z0-9_]*).*" "\\1" name "${head}")
  if(NOT name STREQUAL "tree" AND NOT name STREQUAL "options" AND NOT name STREQUAL "scope")
    list(APPEND names ${name})
  endif()
endforeach()
list(REMOVE_DUPLICATES names)
set(common "\n${common}")
foreach(name IN LISTS names)
  string(REGEX REPLACE "\n${name}\n" "\nsuper_${name}\n" common "${common}")
endforeach()
get_filename_component(own_name ${OWN} NAME)
get_filename_component(common_name ${COMMON} NAME)
set(own_text "// ==== ${own_name} ====\n${own}\n")
set(common_text "// ==== ${common_name} ====${common}\n")
string(REGEX MATCHALL "\n" newlines "${own_text}")
list(LENGTH newlines own_lines)
math(EXPR common_first "${own_lines} + 2")
file(WRITE ${OUT}.fragments "2 ${own_name}\n${common_first} ${common_name}\n")
file(WRITE ${OUT}.tmp "${own_text}${common_text}")
file(RENAME ${OUT}.tmp ${OUT})
