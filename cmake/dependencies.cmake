# Every library the build uses, found once here. tools/setup.sh installs them.
set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(PkgConfig REQUIRED)
if(TARVO2_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(TARVO2_BENCH)
  find_package(benchmark REQUIRED)
endif()

# Debian's packages through pkg-config, as imported targets PkgConfig::<name>.
pkg_check_modules(deflate REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(zlib REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(libzip REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(sodium REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(sdl2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(libxml2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(curl REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(turbojpeg REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(libdw REQUIRED IMPORTED_TARGET libdw)
pkg_check_modules(nlohmann_json REQUIRED IMPORTED_TARGET nlohmann_json)
# The reference interpreter: an oracle for differential tests and benchmarks
# of our own Lua implementation, never linked into the program itself.
pkg_check_modules(lua51 REQUIRED IMPORTED_TARGET lua5.1)
find_package(TBB REQUIRED)

# SDL's pkg-config file adds -D_REENTRANT, which glibc has ignored for twenty
# years; left in, it reaches every target linking platform and stops them
# from sharing the tests' precompiled header.
get_target_property(sdl2_options PkgConfig::sdl2 INTERFACE_COMPILE_OPTIONS)
if(sdl2_options)
  list(REMOVE_ITEM sdl2_options -D_REENTRANT)
  set_target_properties(PkgConfig::sdl2 PROPERTIES INTERFACE_COMPILE_OPTIONS "${sdl2_options}")
endif()
