# System packages (Debian), installed by scripts/setup.sh.
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(zstd REQUIRED)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PNG REQUIRED)
find_package(SDL2 REQUIRED)
# The GPU layer: Vulkan through the loader, GLSL compiled in the process by the static shaderc
# archive (it bundles glslang and SPIRV-Tools; the shared libshaderc of the distribution is not
# linked).
find_package(Vulkan REQUIRED)
find_library(KS_SHADERC_COMBINED NAMES libshaderc_combined.a REQUIRED)
find_path(KS_SHADERC_INCLUDE_DIR shaderc/shaderc.h REQUIRED)
add_library(ks_shaderc STATIC IMPORTED)
set_target_properties(ks_shaderc PROPERTIES IMPORTED_LOCATION ${KS_SHADERC_COMBINED}
  INTERFACE_INCLUDE_DIRECTORIES ${KS_SHADERC_INCLUDE_DIR}
  INTERFACE_LINK_LIBRARIES Threads::Threads)
find_path(TL_EXPECTED_INCLUDE_DIR tl/expected.hpp REQUIRED)
add_library(tl_expected INTERFACE)
target_include_directories(tl_expected SYSTEM INTERFACE ${TL_EXPECTED_INCLUDE_DIR})

# Sound: the decoders of ks-audio, and the encoders the test fixtures are made with.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KS_OGG REQUIRED IMPORTED_TARGET ogg)
pkg_check_modules(KS_OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(KS_MPG123 REQUIRED IMPORTED_TARGET libmpg123)
pkg_check_modules(KS_FAAD REQUIRED IMPORTED_TARGET faad2)
pkg_check_modules(KS_VORBIS REQUIRED IMPORTED_TARGET vorbis)
pkg_check_modules(KS_FLAC REQUIRED IMPORTED_TARGET flac)
pkg_check_modules(KS_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
if(KS_BUILD_TESTS OR KS_BUILD_FUZZ)
  pkg_check_modules(KS_VORBISENC REQUIRED IMPORTED_TARGET vorbisenc)
  pkg_check_modules(KS_LAME REQUIRED IMPORTED_TARGET lame)
  pkg_check_modules(KS_AVCODEC REQUIRED IMPORTED_TARGET libavcodec libavutil)
endif()

if(TARGET zstd::libzstd_shared)
  add_library(ks_zstd ALIAS zstd::libzstd_shared)
else()
  add_library(ks_zstd ALIAS zstd::libzstd_static)
endif()

if(KS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(KS_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
