#include "seeds.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* dir = std::getenv("KS_FUZZ_WRITE_SEEDS");
    if (!dir || !*dir) return 0;
    std::filesystem::create_directories(dir);
    int n = 0;
    for (const auto& seed : ks_fuzz_seeds()) {
        std::ofstream f(std::filesystem::path(dir) / ("seed-" + std::to_string(n++)), std::ios::binary);
        f.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::exit(0);
}
