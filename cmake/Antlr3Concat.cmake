# Joins the ROZ grammar fragments (FRAGMENTS, in order) into OUT, each
# introduced by a comment naming its file, and writes OUT.fragments: one line
# "<first line in OUT> <fragment file name>" per fragment, through which the
# tool's messages are traced back to the fragments (Antlr3Run.cmake).
file(WRITE ${OUT}.tmp "")
set(index "")
set(line 1)
foreach(fragment IN LISTS FRAGMENTS)
  get_filename_component(name ${fragment} NAME)
  file(READ ${fragment} text)
  set(text "// ==== ${name} ====\n${text}\n")
  math(EXPR first "${line} + 1")
  string(APPEND index "${first} ${name}\n")
  string(REGEX MATCHALL "\n" newlines "${text}")
  list(LENGTH newlines count)
  math(EXPR line "${line} + ${count}")
  file(APPEND ${OUT}.tmp "${text}")
endforeach()
file(WRITE ${OUT}.fragments "${index}")
file(RENAME ${OUT}.tmp ${OUT})
