// The game program's command line: the option tables, the parser into `Options`, the typed
// look-ups the commands use, and the usage text.
//
// `Options` is built once per run on the main thread and then only read; copy it freely.
// Nothing here prints or ends the program: every failure is a returned KsError of kind schema.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ks/assets/error.hpp"

namespace halvendor::cli {

// The flags (options without a value), in the order the "unknown option" message lists them.
std::span<const std::string_view> flag_names();
// The options that take a value, in table order.
std::span<const std::string_view> value_option_names();
bool is_flag(std::string_view name);
bool is_value_option(std::string_view name);

class Options {
  public:
    // Parses the command-line words (without the program path); stops at the first bad word.
    static ks::Result<Options> parse(std::span<const std::string> words);

    bool has(std::string_view flag) const { return flags_.count(std::string(flag)) != 0; }
    std::optional<std::string> value(std::string_view name) const;
    // The value read as an unsigned decimal ("+" allowed once in front); none when absent.
    ks::Result<std::optional<std::uint32_t>> parse_u32(std::string_view name) const;
    ks::Result<std::optional<std::uint64_t>> parse_u64(std::string_view name) const;

    const std::optional<std::string>& command() const { return command_; }
    const std::vector<std::string>& positionals() const { return positionals_; }
    const std::map<std::string, std::string>& values() const { return values_; }
    const std::set<std::string>& flags() const { return flags_; }

  private:
    std::vector<std::string> positionals_;
    std::optional<std::string> command_;
    std::map<std::string, std::string> values_;
    std::set<std::string> flags_;
};

// Reads a word of a developer command or scenario line as a u16; the error is a plain text.
// `what` names the thing in the messages.
tl::expected<std::uint16_t, std::string> parse_u16_option(const std::optional<std::string>& token,
                                                          std::string_view what);

// Unsigned decimal with one optional leading "+", digits only, within `max`; none otherwise.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

// The text --help prints (every line ends in a line feed).
std::string usage_text();

}  // namespace halvendor::cli
