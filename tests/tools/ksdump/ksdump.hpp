// ksdump's kinds: each kind lives in its own file and registers itself with a static Kind.
//
// A kind's run function gets the file and the remaining arguments. On success it prints one
// JSON object (or raw bytes for --read) to stdout and returns 0; on failure it returns the
// KsError, which main prints as its display line on stderr before exiting 1.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ks/assets/error.hpp"

namespace ksdump {

using Args = std::span<const std::string>;
using RunFn = std::function<ks::Result<int>(const std::string& file, Args args)>;

struct Kind {
    Kind(std::string name, std::string usage, RunFn run);
};

// "--name VALUE" from the arguments, or nullptr.
const std::string* option(Args args, std::string_view name);
bool flag(Args args, std::string_view name);

// Prints a JSON value on stdout with a line feed.
void print_json(const nlohmann::ordered_json& j);
// Writes raw bytes on stdout.
void print_bytes(std::span<const std::uint8_t> bytes);

}  // namespace ksdump
