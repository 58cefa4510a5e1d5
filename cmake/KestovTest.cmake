# kestov_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LOCK <resources...>]
#                 [LABELS <labels...>] [TIMEOUT <seconds>] [ENV <VAR=value...>] [SESSION]
#                 [NETNS])
# Builds one QtTest program, registers it with CTest and gives it the environment every test
# needs: the offscreen platform, a UTF-8 locale and a settings folder of its own.
# SESSION runs it inside scripts/with-session.sh, for tests that need the Secret Service: a plain
# ctest then gives them the private session that scripts/test.sh gives, and under scripts/test.sh
# they share that one.
# NETNS runs it inside scripts/with-netns.sh, in a network namespace of its own with addresses that
# are not loopback ones.
function(kestov_add_test)
    cmake_parse_arguments(T "SESSION;NETNS" "NAME;TIMEOUT" "SOURCES;LIBS;LOCK;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestov_test_support Qt5::Test kestov_warnings)
    set(config_home "${CMAKE_BINARY_DIR}/test-config/${T_NAME}")
    set(session_env "")
    if(T_SESSION)
        add_test(NAME ${T_NAME}
            COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-session.sh $<TARGET_FILE:${T_NAME}>)
        # A session started for the test would otherwise give it a fresh settings folder.
        set(session_env "KESTOV_CONFIG_HOME=${config_home};")
    elseif(T_NETNS)
        add_test(NAME ${T_NAME}
            COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/with-netns.sh $<TARGET_FILE:${T_NAME}>)
    else()
        add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${config_home};${session_env}KESTOV_SOURCE_DIR=${CMAKE_SOURCE_DIR};KESTOV_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
    if(T_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
    endif()
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
