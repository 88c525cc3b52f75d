# The bash completion's test: completion/completion_test.sh sources
# completion/zebtools and checks its answers, with the simulator's port
# names when kavd is built.
find_program(ZEB_BASH bash)
if(ZEB_BASH)
  add_test(NAME completion_test
           COMMAND ${ZEB_BASH} ${PROJECT_SOURCE_DIR}/completion/completion_test.sh
                   ${PROJECT_SOURCE_DIR}/completion/zebtools $<$<TARGET_EXISTS:kavd>:$<TARGET_FILE:kavd>>)
endif()
