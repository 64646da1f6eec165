# Takes the C target's templates out of the ANTLR 3 jar (JAR) into OUT and
# applies PATCH to them; touches STAMP when done.
set(c_dir org/antlr/codegen/templates/C)
file(REMOVE_RECURSE ${OUT}/org)
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${JAR} ${c_dir}/C.stg ${c_dir}/ASTTreeParser.stg
  WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot extract the C templates from ${JAR}")
endif()
find_program(PATCH_EXECUTABLE patch REQUIRED)
execute_process(COMMAND ${PATCH_EXECUTABLE} -p1 --forward --batch --silent -i ${PATCH}
  WORKING_DIRECTORY ${OUT}/${c_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot apply ${PATCH} to the C templates")
endif()
file(TOUCH ${STAMP})
