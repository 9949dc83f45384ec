# Warnings, static linking and sanitizers shared by every target.
add_library(dial_settings INTERFACE)
target_compile_features(dial_settings INTERFACE cxx_std_20)
target_compile_options(dial_settings INTERFACE -Wall -Wextra -Werror)
target_include_directories(dial_settings INTERFACE ${PROJECT_SOURCE_DIR})

if(WIN32)
  target_compile_definitions(dial_settings INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(dial_settings INTERFACE -static -static-libgcc -static-libstdc++)
endif()

option(DIAL_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
if(DIAL_SANITIZE AND NOT WIN32)
  target_compile_options(dial_settings INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(dial_settings INTERFACE -fsanitize=address,undefined)
endif()
