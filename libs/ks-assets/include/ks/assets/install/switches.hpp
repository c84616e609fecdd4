// The process's switch table: the environment variables the system reads, as one locked table.
//
// The table is a copy of the process environment taken once (start-up takes it before any
// thread runs; otherwise the first reader does), plus the values published later, such as the
// converted game folder as HALVENDOR_GAMEDATA or a scenario's render switches. Published values
// go into this table only: the process environment itself is never changed, so no thread can
// read it while another writes it. Every library and program reader of a switch asks this table
// (platform::env does too), and child programs get the table as their environment.
//
// Process-wide; any thread may read or publish.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::switches {

// Takes the copy of the environment (the first call wins; readers call it implicitly).
void init_from_environment();

// Takes the copy again, dropping published values. Only for tests that change the process
// environment while no other thread runs.
void reload_from_environment();

// The variable's value when present (an empty value included).
std::optional<std::string> env_raw(std::string_view name);
// The variable's value when present and not empty.
std::optional<std::string> env(std::string_view name);
// Publishes a value (or removes it with nullopt) for later readers and for child programs.
void publish(std::string_view name, std::optional<std::string> value);
// "NAME=value" entries for a child program's environment, in name order.
std::vector<std::string> child_environment();

}  // namespace ks::switches
