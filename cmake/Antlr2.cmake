# Generation of the embedded event-expression lexer and parser with ANTLR 2.
#
# The grammar (engine/java/expressions/grammar/EmbeddedEventExpression.g)
# and its hand-written token vocabulary are run through Debian's antlr tool
# (2.7.7) at build time; the generated C++ compiles against the runtime of
# Debian's libantlr-dev (the position-independent static library, since it
# joins the shared engine library).
#
# vq_generate_antlr2_grammar(<grammar> <vocabulary> <out_dir> <out_var>)
# generates into <out_dir> and sets <out_var> to the generated sources.
# VQ_ANTLR2_INCLUDE_DIR and VQ_ANTLR2_LIBRARY name the runtime.

find_package(Java 11 REQUIRED COMPONENTS Runtime)
find_file(VQ_ANTLR2_JAR antlr.jar PATHS /usr/share/java REQUIRED NO_DEFAULT_PATH)
find_path(VQ_ANTLR2_INCLUDE_DIR antlr/LLkParser.hpp REQUIRED)
find_library(VQ_ANTLR2_LIBRARY NAMES antlr-pic REQUIRED)

function(vq_generate_antlr2_grammar grammar vocabulary out_dir out_var)
  get_filename_component(vocabulary_name ${vocabulary} NAME)
  set(outputs
    ${out_dir}/EmbeddedEventExpressionParser.cpp ${out_dir}/EmbeddedEventExpressionParser.hpp
    ${out_dir}/EmbeddedEventExpressionLexer.cpp ${out_dir}/EmbeddedEventExpressionLexer.hpp
    ${out_dir}/EmbeddedEventExpressionGeneratorTokenTypes.hpp)
  add_custom_command(OUTPUT ${outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${vocabulary} ${out_dir}/${vocabulary_name}
    COMMAND ${Java_JAVA_EXECUTABLE} -cp ${VQ_ANTLR2_JAR} antlr.Tool -o ${out_dir} ${grammar}
    WORKING_DIRECTORY ${out_dir}
    DEPENDS ${grammar} ${vocabulary}
    COMMENT "Generating the embedded event-expression lexer and parser"
    VERBATIM)
  set_source_files_properties(${outputs} PROPERTIES GENERATED TRUE COMPILE_OPTIONS "-w")
  set(${out_var} ${out_dir}/EmbeddedEventExpressionParser.cpp ${out_dir}/EmbeddedEventExpressionLexer.cpp PARENT_SCOPE)
endfunction()
