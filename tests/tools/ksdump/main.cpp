#include <cstdio>
#include <iostream>
#include <map>
#include <vector>

#include "ksdump.hpp"

namespace ksdump {
namespace {

struct Entry {
    std::string usage;
    RunFn run;
};

std::map<std::string, Entry>& kinds() {
    static std::map<std::string, Entry> k;
    return k;
}

}  // namespace

Kind::Kind(std::string name, std::string usage, RunFn run) {
    kinds().emplace(std::move(name), Entry{std::move(usage), std::move(run)});
}

const std::string* option(Args args, std::string_view name) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return &args[i + 1];
    return nullptr;
}

bool flag(Args args, std::string_view name) {
    for (const auto& a : args)
        if (a == name) return true;
    return false;
}

void print_json(const nlohmann::ordered_json& j) {
    std::cout << j.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void print_bytes(std::span<const std::uint8_t> bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

}  // namespace ksdump

int main(int argc, char** argv) {
    using namespace ksdump;
    if (argc < 3) {
        std::cerr << "usage: ksdump KIND FILE [ARGS]\nkinds:\n";
        for (const auto& [name, entry] : kinds()) std::cerr << "  " << name << ' ' << entry.usage << '\n';
        return 2;
    }
    auto it = kinds().find(argv[1]);
    if (it == kinds().end()) {
        std::cerr << "ksdump: unknown kind '" << argv[1] << "'\n";
        return 2;
    }
    std::vector<std::string> rest(argv + 3, argv + argc);
    auto result = it->second.run(argv[2], rest);
    if (!result) {
        std::cerr << result.error().to_string() << '\n';
        return 1;
    }
    return *result;
}
