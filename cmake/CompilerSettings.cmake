# Warnings, static linking and sanitizers shared by every target.
add_library(dial_settings INTERFACE)
target_compile_features(dial_settings INTERFACE cxx_std_20)
target_compile_options(dial_settings INTERFACE -Wall -Wextra -Werror)
target_include_directories(dial_settings INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  target_compile_definitions(dial_settings INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(dial_settings INTERFACE -static -static-libgcc -static-libstdc++)
  # The same source gives the same executable wherever and whenever it is
  # built: no link time in the header, and no folder of this build in the
  # code (the later map wins where the build folder lies in the source).
  target_link_options(dial_settings INTERFACE -Wl,--no-insert-timestamp)
  target_compile_options(dial_settings INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}/=
    -ffile-prefix-map=${PROJECT_BINARY_DIR}/=)
endif()

option(DIAL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(DIAL_SANITIZE AND NOT WIN32)
  target_compile_options(dial_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(dial_settings INTERFACE -fsanitize=address,undefined)
endif()
