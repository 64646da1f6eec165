# Libraries that benchmarks need for their baselines, as vq_bench_libs_<name>.

# decimal_random: the decimal library's own text conversion.
set(vq_bench_libs_decimal_random ${VQ_BIDGCC000_LIBRARY})

# objectpool: TBB's scalable allocator, a baseline of the object pools.
set(vq_bench_libs_objectpool tbbmalloc)

# yaml_config: yaml-cpp's own parse, the baseline of the configuration loader.
set(vq_bench_libs_yaml_config PkgConfig::VQ_YAMLCPP)

# digest: OpenSSL's libcrypto digests, the baseline of the engine's own.
pkg_check_modules(VQ_LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
set(vq_bench_libs_digest PkgConfig::VQ_LIBCRYPTO)

# decimalmethods: the decimal library's own calls, the baseline of the decimal methods.
set(vq_bench_libs_decimalmethods ${VQ_BIDGCC000_LIBRARY})

# timepattern: ICU's calendar, scanned minute by minute as the baseline of time patterns.
pkg_check_modules(VQ_BENCH_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
set(vq_bench_libs_timepattern PkgConfig::VQ_BENCH_ICU)
