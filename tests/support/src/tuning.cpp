#include "ks/testsupport/tuning.hpp"

namespace ks::testsupport {

using namespace ks::tuning;

const TuningRegistry& tuning_registry() {
    static const TuningRegistry registry = [] {
        auto entry = [](TuningSection s, const char* key, TuningKind kind, TuningValue def,
                        bool rule = false) {
            return TuningEntry{key, std::string("test entry ") + key, std::move(def), s, kind, rule};
        };
        TuningRegistry r;
        r.push_back({TuningSection::Camera,
                     "the standard and third-person view",
                     {entry(TuningSection::Camera, "zoom_distance", TuningKind::Floats,
                            TuningValue{std::vector<float>{15, 30, 45, 45}}),
                      entry(TuningSection::Camera, "ease_seconds", TuningKind::Float, TuningValue{0.3f})}});
        r.push_back({TuningSection::Combat,
                     "the battle's search, its aggro and its reach",
                     {entry(TuningSection::Combat, "chase_limit", TuningKind::Int,
                            TuningValue{std::int64_t{40}}, true)}});
        r.push_back(
            {TuningSection::Net,
             "the LAN session's port, discovery, name and sync-check cadence",
             {entry(TuningSection::Net, "port", TuningKind::Int, TuningValue{std::int64_t{25000}}),
              entry(TuningSection::Net, "discovery", TuningKind::Bool, TuningValue{true}),
              entry(TuningSection::Net, "name", TuningKind::Text, TuningValue{std::string("player")})}});
        return r;
    }();
    return registry;
}

}  // namespace ks::testsupport
