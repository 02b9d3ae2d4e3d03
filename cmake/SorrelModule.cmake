# Shared settings of every Sorrel target, and the helpers that declare a module and its tests.

add_library(SorrelCommon INTERFACE)
target_compile_features(SorrelCommon INTERFACE cxx_std_20)
target_compile_options(SorrelCommon INTERFACE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
    $<$<BOOL:${SORREL_WERROR}>:-Werror>)
target_compile_definitions(SorrelCommon INTERFACE _GLIBCXX_ASSERTIONS)
target_include_directories(SorrelCommon INTERFACE ${PROJECT_SOURCE_DIR})
set(CMAKE_CXX_EXTENSIONS OFF)

# sorrel_module(TARGET <name> [FOLDERS <folders>...] [TEST_PREFIX <prefix>]
#               [DEPENDS <targets>...] [TEST_DEPENDS <targets>...])
# Builds every .cpp of its FOLDERS (relative to the calling CMakeLists.txt; that folder itself
# when none are given) into a static library, and every tests/*_test.cpp of those folders into a
# test executable of its own, named <TEST_PREFIX>_<file name> (the target's name unless given)
# and registered with CTest. tests/support/*.cpp beside the CMakeLists.txt is linked into every
# test.
function(sorrel_module)
    cmake_parse_arguments(ARG "" "TARGET;TEST_PREFIX" "FOLDERS;DEPENDS;TEST_DEPENDS" ${ARGN})
    if(NOT ARG_TEST_PREFIX)
        set(ARG_TEST_PREFIX ${ARG_TARGET})
    endif()
    # A Sorrel module that has no folder yet is left out rather than linked by name.
    set(deps "")
    foreach(dep IN LISTS ARG_DEPENDS)
        if(TARGET ${dep} OR NOT dep MATCHES "^Sorrel")
            list(APPEND deps ${dep})
        endif()
    endforeach()
    set(ARG_DEPENDS ${deps})
    # Only modules that use Qt need its meta-object compiler.
    set(uses_qt OFF)
    foreach(dep IN LISTS ARG_DEPENDS ARG_TEST_DEPENDS)
        if(dep MATCHES "^Qt6::")
            set(uses_qt ON)
        endif()
    endforeach()
    set(folders "")
    foreach(folder IN LISTS ARG_FOLDERS)
        list(APPEND folders ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    endforeach()
    if(NOT folders)
        set(folders ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    set(sources "")
    set(headers "")
    set(test_sources "")
    foreach(folder IN LISTS folders)
        file(GLOB folder_sources CONFIGURE_DEPENDS ${folder}/*.cpp)
        file(GLOB folder_headers CONFIGURE_DEPENDS ${folder}/*.h)
        file(GLOB folder_tests CONFIGURE_DEPENDS ${folder}/tests/*_test.cpp)
        list(APPEND sources ${folder_sources})
        list(APPEND headers ${folder_headers})
        list(APPEND test_sources ${folder_tests})
    endforeach()
    if(sources)
        add_library(${ARG_TARGET} STATIC ${sources} ${headers})
        set_target_properties(${ARG_TARGET} PROPERTIES AUTOMOC ${uses_qt})
        if(uses_qt)
            # Under Ninja, moc runs again only when a file it read last time changes, so a header
            # added since would never be read. When the headers differ from the last configure,
            # dropping moc's time stamp makes the next build run it again.
            set(header_list ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_headers.txt)
            string(JOIN "\n" header_text ${headers})
            set(old_header_text "")
            if(EXISTS ${header_list})
                file(READ ${header_list} old_header_text)
            endif()
            if(NOT old_header_text STREQUAL header_text)
                file(WRITE ${header_list} "${header_text}")
                file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_autogen/timestamp)
            endif()
        endif()
        target_link_libraries(${ARG_TARGET} PUBLIC SorrelCommon ${ARG_DEPENDS})
    else()
        add_library(${ARG_TARGET} INTERFACE)
        target_link_libraries(${ARG_TARGET} INTERFACE SorrelCommon ${ARG_DEPENDS})
    endif()

    if(SORREL_BUILD_TESTS AND test_sources)
        file(GLOB test_support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/*.cpp)
        foreach(test_source IN LISTS test_sources)
            get_filename_component(test_name ${test_source} NAME_WE)
            get_filename_component(test_dir ${test_source} DIRECTORY)
            set(test_target ${ARG_TEST_PREFIX}_${test_name})
            add_executable(${test_target} ${test_source} ${test_support})
            set_target_properties(${test_target} PROPERTIES AUTOMOC ${uses_qt})
            # A module whose tests need their own main (a Qt application object) provides
            # tests/support/main.cpp.
            if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/support/main.cpp)
                set(test_main "")
            else()
                set(test_main GTest::gtest_main)
            endif()
            target_link_libraries(${test_target} PRIVATE
                ${ARG_TARGET} ${ARG_TEST_DEPENDS} SorrelTesting GTest::gtest GTest::gmock
                ${test_main})
            add_test(NAME ${test_target} COMMAND ${test_target})
            set_tests_properties(${test_target} PROPERTIES
                ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SORREL_TEST_SOURCE_DIR=${test_dir}"
                TIMEOUT 300)
        endforeach()
    endif()
endfunction()
