// The runtime area of the script interface: the in-game script state of a map and the
// ScriptRuntime beside it (this header), the host kind of native function and the binding that
// makes one (host_function.hpp), the retail catalogues and their recorded no-op functions
// (catalogue.hpp), the script files and the file and text globals of the state
// (script_files.hpp), the text conversions of script strings (script_text.hpp), the bounded
// rings of lines the runtime keeps (message_ring.hpp), and the recorder functions of camera
// programs (camera_recorder.hpp).
//
// ScriptRuntime: the record that every host function of one in-game state shares. It receives
// what scripts create and report (graph records, messages, faults, gaps) and holds what the
// host functions need (the script mount, the platform, the NPC whose script runs). Its first
// part is the state-machine graph.
//
// Ownership: shared through a RuntimeHandle; the loader holds one handle, every host function
// of the state another, so the runtime lives while either does. Nothing in it refers back to
// the state. Access goes through a run-time checked borrow (many readers or one writer); a
// borrow taken while another is held is a broken invariant and ends the program. Host bodies
// release every borrow before they run script code. Threads: the game's event-loop thread.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "ks/lua/state.hpp"
#include "ks/scriptapi/faults/faults.hpp"
#include "ks/scriptapi/objects/graph.hpp"
#include "ks/scriptapi/runtime/message_ring.hpp"
#include "ks/scriptapi/variables/variables.hpp"

namespace ks::scriptapi {

class ScriptMount;

// One script file that failed or was missing, and what happened.
struct LoadReportEntry {
    std::string path;
    std::string message;
    friend bool operator==(const LoadReportEntry&, const LoadReportEntry&) = default;
};

// Orders (kind, name, file) triples of strings or string views alike, so a gap met again is
// found without making strings.
struct GapOrder {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
        using V = std::tuple<std::string_view, std::string_view, std::string_view>;
        return V(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               V(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    }
};

class ScriptRuntime : public ScriptGraph {
  public:
    // The newest lines kept of the messages (gaps, alerts, fault reports, print output) and
    // of the load report; older ones are dropped and counted.
    static constexpr std::size_t kMaxMessages = 4096;
    static constexpr std::size_t kMaxLoadReport = 1024;
    static constexpr std::uint64_t kEventSeedFactor = 0x9E3779B97F4A7C15ULL;

    // A runtime for a map: the mount its scripts are read through (may be null: nothing to
    // read), the platform number, and the events' generator seeded from the platform.
    ScriptRuntime(std::shared_ptr<const ScriptMount> mount, std::uint32_t platform);

    std::vector<std::uint64_t> fired_nodes;
    VariableStore variables;
    BoundedRing<std::string> messages{kMaxMessages};
    BoundedRing<LoadReportEntry> load_report{kMaxLoadReport};
    std::string current_source;  // the script file running; empty outside a file
    std::string run_label;       // what runs, for fault reports; empty when none
    FaultConsole faults;
    CallCensus census;
    std::shared_ptr<const ScriptMount> mount;
    std::set<std::tuple<std::string, std::string, std::string>, GapOrder> gaps;  // (kind, name, file)
    std::uint32_t current_npc = 0;
    std::uint32_t npc_context[2] = {0, 0};  // the running NPC entry's x and y
    std::uint64_t tick = 0;
    std::uint64_t event_rng = 0;
    std::uint32_t platform = 0;
    lua::Rc<lua::Table> events_state;

    // Records a script gap once per (kind, name, file): the first time it appends
    // "script gap: {name} ({kind}) at {file}" ("outside a file" for an empty file).
    void note_gap(std::string_view kind, std::string_view name, std::string_view file);
    // Records an error once as a script fault (marking it) and appends the console's first
    // report of its place to the messages.
    void record_error(lua::ScriptError& error);
    // Moves the fault console's due summary lines into the messages.
    void flush_faults(bool force);
    // Appends a node of the class with the arguments, stamped with the current NPC.
    std::uint64_t create_node(std::string_view class_name, std::vector<NodeArg> arguments);
    // The fault context: the run label, or "a script call".
    std::string fault_context() const;
};

// The shared runtime behind a run-time checked borrow.
class RuntimeCell {
  public:
    explicit RuntimeCell(ScriptRuntime runtime) : runtime_(std::move(runtime)) {}
    RuntimeCell(const RuntimeCell&) = delete;
    RuntimeCell& operator=(const RuntimeCell&) = delete;

    class Write {
      public:
        Write(Write&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
        Write& operator=(Write&&) = delete;
        ~Write() {
            if (cell_) cell_->borrows_ = 0;
        }
        ScriptRuntime* operator->() const { return &cell_->runtime_; }
        ScriptRuntime& operator*() const { return cell_->runtime_; }

      private:
        friend class RuntimeCell;
        explicit Write(RuntimeCell* cell) : cell_(cell) {}
        RuntimeCell* cell_;
    };
    class Read {
      public:
        Read(Read&& o) noexcept : cell_(std::exchange(o.cell_, nullptr)) {}
        Read& operator=(Read&&) = delete;
        ~Read() {
            if (cell_) --cell_->borrows_;
        }
        const ScriptRuntime* operator->() const { return &cell_->runtime_; }
        const ScriptRuntime& operator*() const { return cell_->runtime_; }

      private:
        friend class RuntimeCell;
        explicit Read(RuntimeCell* cell) : cell_(cell) {}
        RuntimeCell* cell_;
    };

    // The exclusive borrow; any other borrow held ends the program, naming `place`.
    Write write(std::string_view place);
    // A shared borrow; an exclusive one held ends the program, naming `place`.
    Read read(std::string_view place);
    bool borrowed() const { return borrows_ != 0; }

  private:
    ScriptRuntime runtime_;
    int borrows_ = 0;  // -1: one writer; n > 0: n readers
};

using RuntimeHandle = std::shared_ptr<RuntimeCell>;

// A new shared runtime.
RuntimeHandle make_runtime(std::shared_ptr<const ScriptMount> mount, std::uint32_t platform);

// What a build installed, for checks against the catalogues.
struct BuildCounts {
    std::uint64_t constants = 0;
    std::uint64_t census_stubs = 0;
    std::uint64_t member_tables = 0;
    std::uint64_t function_stubs = 0;
    std::uint64_t class_tables = 0;
};

// Builds the in-game script state over the runtime: the 4.0 library, "_VERSION", the retail
// constants, member tables, recorded no-op functions and class tables, the host objects' tag
// method, the file and text globals, the confinement of process access, GdsMain, GdsDebug,
// PlatformID and SkillLevel. The first failing step ends the build with its error.
lua::LuaResult<std::unique_ptr<lua::LuaState>> build_state(const RuntimeHandle& runtime,
                                                           BuildCounts* counts = nullptr);

// Moves the state's print output into the runtime's messages, one line each, leaving the
// state's buffer empty. Called after every run of script code.
void take_print_output(lua::LuaState& state, ScriptRuntime& runtime);

}  // namespace ks::scriptapi
