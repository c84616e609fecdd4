// The world's spell hook: the scripts' callback object for spell events, owned by the world.
//
// The script loader installs one hook (`World::set_spell_hook`); installing another releases the
// one held before, whose destructor is its clean-up. While the spell code runs the hook it takes
// it out of the world (`World::with_spell_hook`) and puts it back afterwards, so a hook that
// reaches the world again finds no hook there and cannot run itself twice.
//
// What the hook answers is the spell engine's and the script side's business; this seam only
// fixes its ownership. Used on the world's thread only.
#pragma once

namespace ks::game {

class SpellHook {
  public:
    virtual ~SpellHook() = default;
};

}  // namespace ks::game
