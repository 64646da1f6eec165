# Runs the ANTLR 3 tool over GRAMMAR into OUT_DIR with the vocabulary folder
# LIB and the class path CLASSPATH (patched templates first). The tool's
# string-template library reports harmless "template error" warnings about
# absent attributes that the C templates probe for (an undefined attribute
# passed on, a property of a null value); those are dropped, every other
# message is shown, and any error fails the step.
#
# The tool runs in the grammar's folder over the bare file name: the name it
# is given is what getGrammarFileName() returns ("EngineProgram.g") and what
# the generated code's comments cite, never a path of the build machine.
# The conversion timeout is generous so that a loaded machine cannot change
# the outcome of the grammar analysis (the default gives up after a second).
get_filename_component(grammar_dir ${GRAMMAR} DIRECTORY)
get_filename_component(grammar_name ${GRAMMAR} NAME)
execute_process(
  COMMAND ${JAVA} -cp ${CLASSPATH} org.antlr.Tool -Xconversiontimeout 60000 -lib ${LIB} -fo ${OUT_DIR} ${grammar_name}
  WORKING_DIRECTORY ${grammar_dir}
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "warning\\(24\\): +template error: context \\[[^]\n]*\\] [0-9:]+ (could not pass through undefined attribute [A-Za-z]+|no such property or can't access: null\\.[A-Za-z]+)\n?" "" err "${err}")
string(STRIP "${out}${err}" report)
if(report)
  message("${report}")
  # Name the fragment line behind each line of the joined grammar cited.
  if(EXISTS ${GRAMMAR}.fragments)
    file(STRINGS ${GRAMMAR}.fragments fragments)
    string(REGEX MATCHALL "${grammar_name}:[0-9]+:" cited "${report}")
    list(REMOVE_DUPLICATES cited)
    foreach(citation IN LISTS cited)
      string(REGEX REPLACE ".*:([0-9]+):" "\\1" at "${citation}")
      set(where "")
      foreach(entry IN LISTS fragments)
        string(REGEX REPLACE "^([0-9]+) (.*)$" "\\1;\\2" pair "${entry}")
        list(GET pair 0 first)
        list(GET pair 1 name)
        if(at GREATER_EQUAL first)
          math(EXPR local "${at} - ${first} + 1")
          set(where "${name}:${local}")
        endif()
      endforeach()
      if(where)
        message("  ${grammar_name} line ${at} is ${where}")
      endif()
    endforeach()
  endif()
endif()
if(NOT rc EQUAL 0 OR report MATCHES "error\\(")
  message(FATAL_ERROR "ANTLR rejected ${GRAMMAR}")
endif()
