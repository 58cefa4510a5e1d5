# kestov_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LOCK <resources...>]
#                 [LABELS <labels...>] [TIMEOUT <seconds>] [ENV <VAR=value...>])
# Builds one QtTest program, registers it with CTest and gives it the environment every test
# needs: the offscreen platform, a UTF-8 locale and a settings folder of its own.
function(kestov_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LOCK;LABELS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} kestov_test_support Qt5::Test kestov_warnings)
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    set(config_home "${CMAKE_BINARY_DIR}/test-config/${T_NAME}")
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;LC_ALL=C.UTF-8;XDG_CONFIG_HOME=${config_home};KESTOV_SOURCE_DIR=${CMAKE_SOURCE_DIR};KESTOV_BINARY_DIR=${CMAKE_BINARY_DIR};${T_ENV}")
    if(T_LOCK)
        set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCK}")
    endif()
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()
